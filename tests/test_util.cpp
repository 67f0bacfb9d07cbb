/*
 * Implements the shared test helpers. ScratchDir makes a directory with mkdtemp and removes it
 * depth-first with nftw. The file helpers read and write whole files. use_data_dirs points
 * XDG_DATA_HOME and QV_HOME at test directories and then resets the vfs index. saf_image and
 * gzip_bytes build archive and gzip images in memory. use_default_data prefers the built data set
 * two directories above the test executable and otherwise writes make_data_set() under root/data.
 */
#include "test_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/modules.h"
#include "files/vfs.h"
#include "make_data.h"

// The tests run with every module plugged in, as the game and the tools do.
static const bool s_modules_installed = (modules_install(), true);

// Errors from remove are ignored, and returning 0 keeps the walk going over the remaining entries.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

ScratchDir::ScratchDir() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvtest.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    // If mkdtemp fails, path stays empty and the destructor walks nothing.
    if (mkdtemp(buf.data())) path = buf.data();
}

ScratchDir::~ScratchDir() {
    // FTW_DEPTH removes a directory's contents before the directory itself, so its remove() finds
    // it empty. FTW_PHYS removes symlinks themselves instead of following them.
    if (!path.empty()) nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string &path, const std::string &bytes) {
    // Starting at 1 skips a leading '/'; "/a/b/f" makes "/a" then "/a/b", and mkdir errors on
    // existing directories are ignored.
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool read_file(const std::string &path, std::string *bytes) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    fclose(f);
    return true;
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void use_data_dirs(const std::string &xdg, const std::string &data) {
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    if (data.empty()) unsetenv("QV_HOME");
    else setenv("QV_HOME", data.c_str(), 1);
    vfs_reset();
}

std::string saf_image(const std::vector<std::pair<std::string, std::string>> &members) {
    std::string header, body;
    for (const auto &m : members) {
        // For members {("a","xy"),("b","z")}, the result is "2 a\n1 b\n-\nxyz".
        header += std::to_string(m.second.size()) + " " + m.first + "\n";
        body += m.second;
    }
    return header + "-\n" + body;
}

std::string gzip_bytes(const std::string &bytes) {
    z_stream z;
    memset(&z, 0, sizeof z);
    // Window bits 15 + 16 ask zlib for a gzip wrapper instead of a zlib one.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus slack lets a single deflate(Z_FINISH) call finish the stream; out is then
    // trimmed to total_out.
    std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string built_data_dir() {
    char exe[4096];
    // readlink writes no terminator, hence the size - 1 and exe[n] = 0.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    std::string path = exe;
    std::string tests = path.substr(0, path.rfind('/'));
    // Drops the executable name, then its directory: "/b/tests/run" gives "/b".
    std::string built = tests.substr(0, tests.rfind('/'));
    for (const char *name : {"/zzzz.saf", "/base.saf", "/bikes.saf", "/tracks.saf"}) {
        if (!file_exists(built + name)) return "";
    }
    return built;
}

bool use_default_data(const std::string &root) {
    std::string built = built_data_dir();
    if (!built.empty()) {
        // The built data set is used in place; only the home directory goes under root.
        use_data_dirs(root + "/xdg", built);
        return true;
    }
    use_data_dirs(root + "/xdg", root + "/data");
    for (const DataArchive &a : make_data_set()) {
        std::string error;
        if (!archive_write(a.members, root + "/data/" + a.file, &error)) return false;
    }
    return true;
}
