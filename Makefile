# The two commands a new user needs:
#   make run    installs what is missing, builds, makes the default data, starts the game
#   make test   the same set-up, then every test
# and for CI, developers and packagers:
#   make test-sanitize   every test again in an ASan + UBSan build (build-sanitize/)
#   make fuzz            builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
#   make fuzz-campaign   the same, each target for FUZZ_RUNS executions (a million)
#   make install         installs into PREFIX (/usr/local; DESTDIR is honoured)
#   make deb             the Debian packages quorvin and quorvin-server, in build/deb/
#   make soak            a long race, demo and server soak in the sanitizer build (SOAK=short: CI's)

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_RUNS ?= 1000000
PREFIX ?= /usr/local
SOAK ?= long
JOBS ?= 2
CMAKE_FLAGS ?=

# ccache hits across clones in other folders when paths are made relative.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: all deps test-deps build data run test test-sanitize fuzz fuzz-build fuzz-campaign install deb soak clean

all: build

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --tests

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

data: build
	@$(BUILD)/quorvin-tool make-data $(BUILD)

run: data
	@$(BUILD)/quorvin

test: test-deps data
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-sanitize: test-deps
	@cmake -S . -B $(SANITIZE_BUILD) -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	@$(SANITIZE_BUILD)/quorvin-tool make-data $(SANITIZE_BUILD)
	@# LeakSanitizer's tracking of dynamic TLS reads stale slots of the
	@# libraries Mesa loads and unloads, and its exit check then crashes
	@# ("Tracer caught signal 11"); static TLS, stacks and the heap are still
	@# scanned without it.
	@ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS)

fuzz: fuzz-build
	@scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-campaign: fuzz-build
	@FUZZ_RUNS=$(FUZZ_RUNS) scripts/run-fuzzers $(FUZZ_BUILD) 0

fuzz-build:
	@scripts/install-deps --fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS)

soak: test-deps
	@cmake -S . -B $(SANITIZE_BUILD) -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS) --target quorvin quorvin-tool quorvin-server
	@$(SANITIZE_BUILD)/quorvin-tool make-data $(SANITIZE_BUILD)
	@scripts/soak $(SANITIZE_BUILD) $(SOAK)

install: data
	@cmake --install $(BUILD) --prefix $(PREFIX)

deb: data
	@scripts/install-deps --deb
	@cd $(BUILD) && cpack -G DEB -B $(CURDIR)/$(BUILD)/deb >/dev/null
	@rm -rf $(BUILD)/deb/_CPack_Packages
	@ls $(BUILD)/deb/*.deb
	@echo "install with: sudo apt install ./$(BUILD)/deb/quorvin_*.deb (the server: ./$(BUILD)/deb/quorvin-server_*.deb)"

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
