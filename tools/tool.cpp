// quorvin-tool: builds the default data set, packs and unpacks archives, and
// shows the file index and files the way the game sees them.
#include "tool.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "common/ripemd160.h"
#include "common/version.h"
#include "files/vfs.h"
#include "make_data.h"
#include "make_icon.h"
#include "tool_demo.h"
#include "tool_image.h"
#include "tool_model.h"
#include "tool_online.h"
#include "tool_race.h"
#include "tool_render.h"
#include "tool_sound.h"
#include "tool_series.h"
#include "tool_ride.h"
#include "tool_track.h"

// Dispatches the quorvin-tool command line. tool_main matches the first argument against the
// k_commands table, answers help and version requests, checks the argument count against the
// entry's bounds, and calls the entry's run function with only the arguments after the command
// name. The small commands defined here wrap data and icon generation, archive packing and
// unpacking, and reads through the game's virtual file system. The remaining entries point at run
// functions from the included tool headers. Commands defined here return 0 on success; most report
// errors through fail, which prints to standard error and returns 1.
struct ToolCommand {
    const char *name;
    const char *args;
    const char *summary;
    int min_args, max_args;     // max -1: any number
    // Receives only the arguments after the command name, so argv[0] is the first argument and
    // argc is already within min_args..max_args.
    int (*run)(int argc, char **argv);
    const char *details;        // the whole "--help" text, when the command has more to say
};

// Returns 1 so that a command can end with "return fail(...)" and hand the exit status straight
// back to tool_main.
static int fail(const std::string &message) {
    fprintf(stderr, "quorvin-tool: %s\n", message.c_str());
    return 1;
}

static int cmd_make_icons(int, char **argv) {
    // make_icons reports failure by filling this fixed buffer, which is bounded by its size,
    // rather than a std::string.
    char error[1200];
    if (!make_icons(argv[0], error, sizeof error)) return fail(error);
    return 0;
}

static int cmd_make_data(int, char **argv) {
    std::string error;
    if (!make_data(argv[0], &error)) return fail(error);
    return 0;
}

static int cmd_pack(int, char **argv) {
    std::vector<ArchiveMember> members;
    std::string error;
    // Collects the members first, so nothing is written to the output archive when reading the
    // directory fails.
    if (!archive_collect_dir(argv[0], &members, &error)) return fail(error);
    if (!archive_write(members, argv[1], &error)) return fail(error);
    return 0;
}

static int cmd_unpack(int, char **argv) {
    std::string error;
    if (!archive_unpack(argv[0], argv[1], &error)) return fail(error);
    return 0;
}

static int cmd_ls(int, char **) {
    int count = 0;
    const VfsIndexEntry *entries = vfs_index(&count);
    for (int i = 0; i < count; i++) {
        const VfsIndexEntry &e = entries[i];
        // Prints one tab-separated line per index entry with name, container, offset, length and
        // precedence, in the order vfs_index returns them.
        printf("%s\t%s\t%u\t%u\t%d\n", e.name, e.container, e.offset, e.length, e.precedence);
    }
    return 0;
}

static int cmd_cat(int, char **argv) {
    VfsFile *f = vfs_open(argv[0], "rb");
    if (!f) return fail(std::string("can't open ") + argv[0]);
    char buf[16384];
    size_t n;
    bool ok = true;
    // Copies in 16 KiB chunks; a short write to standard output stops the copy but still falls
    // through to close the file.
    while ((n = vfs_read(f, buf, sizeof buf)) > 0) {
        if (fwrite(buf, 1, n, stdout) != n) {
            ok = false;
            break;
        }
    }
    vfs_close(f);
    // Buffered output may fail only when flushed, so the flush result also decides the exit
    // status.
    if (fflush(stdout) != 0) ok = false;
    return ok ? 0 : fail("write error");
}

// Names beginning with '@' are hashed as the game reads them, through the VFS; any other name is
// read from disk. hex receives 40 hex digits plus the terminator. The function returns false when
// the file can't be opened, or when a disk read reports an error.
static bool digest_of(const char *name, char hex[41]) {
    Ripemd160 r;
    ripemd160_start(&r);
    char buf[16384];
    size_t n;
    if (name[0] == '@') {
        VfsFile *f = vfs_open(name, "rb");
        if (!f) return false;
        while ((n = vfs_read(f, buf, sizeof buf)) > 0) ripemd160_add(&r, buf, n);
        vfs_close(f);
    } else {
        FILE *f = fopen(name, "rb");
        if (!f) return false;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) ripemd160_add(&r, buf, n);
        bool bad = ferror(f);
        fclose(f);
        if (bad) return false;
    }
    uint8_t digest[RIPEMD160_BYTES];
    ripemd160_finish(&r, digest);
    ripemd160_to_hex(digest, hex);
    return true;
}

static int cmd_digest(int argc, char **argv) {
    int status = 0;
    // Keeps going after a failure so that every readable file is still printed; one failure makes
    // the whole status 1.
    for (int i = 0; i < argc; i++) {
        char hex[41];
        if (digest_of(argv[i], hex)) {
            // Prints the hex digest, two spaces, then the name as given.
            printf("%s  %s\n", hex, argv[i]);
        } else {
            fprintf(stderr, "quorvin-tool: can't read %s\n", argv[i]);
            status = 1;
        }
    }
    return status;
}

static int cmd_scramble(int, char **argv) {
    std::string bytes;
    // Reads the whole input into memory, then writes the scrambled copy in one call.
    if (!file_read_all(argv[0], &bytes)) return fail(std::string("can't read ") + argv[0]);
    if (!file_write_all(argv[1], scramble_bytes(bytes))) return fail(std::string("can't write ") + argv[1]);
    return 0;
}

// The table order is the order of the usage listing, and tool_main takes the first entry whose
// name matches. Bounds count only the words after the command name. For example, new-track allows
// 1 to 7 words: NAME plus three option-and-value pairs.
static const ToolCommand k_commands[] = {
    {"make-data", "DIR", "generate the default data set into DIR", 1, 1, cmd_make_data, nullptr},
    {"make-icons", "DIR", "write the desktop icon into DIR (SVG and PNG in the usual sizes)", 1, 1, cmd_make_icons, nullptr},
    {"pack", "DIR OUT.saf", "write every file under DIR into an archive", 2, 2, cmd_pack, nullptr},
    {"unpack", "ARCHIVE DIR", "extract an archive into DIR", 2, 2, cmd_unpack, nullptr},
    {"ls", "", "list the file index as the game builds it", 0, 0, cmd_ls, nullptr},
    {"cat", "NAME", "write a file, read as the game reads it, to standard output", 1, 1, cmd_cat, nullptr},
    {"digest", "FILE...", "RIPEMD-160 of each file (\"@\" names through the game's files)", 1, -1, cmd_digest, nullptr},
    {"scramble", "IN OUT", "write the scrambled form of a file", 2, 2, cmd_scramble, nullptr},
    {"image", "FILE [--out OUT.png]", "decode a picture the game reads, print its size, channels and info, and write it as PNG", 1, 3, tool_image, nullptr},
    {"check-track", "NAME", "load a whole track as the game does and report", 1, 1, tool_check_track, nullptr},
    {"new-track", "NAME [--size FEET] [--spacing FEET] [--out DIR]", "write a level track with a starting line and gates, for the editor", 1, 7, tool_new_track, k_new_track_help},
    {"model", "FILE [--pov OUT]", "load a model and report its pieces, counts, bones and LOD levels", 1, 3, tool_model, nullptr},
    {"ride", "[--track NAME] [--bike MODEL] [--controls TEXT] ...", "ride one bike headless and print its state", 0, -1, tool_ride, k_ride_help},
    {"learn", "--track NAME --skill SKILL [--laps N] [--riders N] [--rounds R] [--seed S] [--out FILE]", "teach the robots a skill's lines (or --from-demo FILE... from recorded races)", 3, -1, tool_learn, k_learn_help},
    {"race", "--track NAME [--riders N] [--robots N] [--laps L] [--minutes M]", "a whole race headless, laps and standings", 2, -1, tool_race, k_race_help},
    {"online", "--connect HOST[:PORT] [--riders N] [--races K]", "headless riders racing on a race server, ridden by the auto pilot", 2, -1, tool_online, k_online_help},
    {"demo", "info|check FILE", "describe a demo, or walk its blocks forward and back", 2, 2, tool_demo, k_demo_help},
    {"series", "list | standings NAME", "the points series and their standings", 1, 2, tool_series, k_series_help},
    {"render", "--track NAME [--camera X,Y,Z,YAW,PITCH | --gate N | --rider] --out FILE.png", "draw one frame of a track headless", 2, -1, tool_render, k_render_help},
    {"sound", "(--bike MODEL | --braap FILE) [--rpm A[:B]] [--load L] --out FILE.wav", "render one engine's sound to a WAV file", 2, -1, tool_sound, k_sound_help},
    {"bench", "physics|render|race|demo|sound|server [...]", "measure how fast the bike simulation, the renderer, a race of robots, the demos, the engine sound or the race server run", 1, -1, tool_bench, k_bench_help},
};

static void usage(FILE *out) {
    fprintf(out, "usage: quorvin-tool COMMAND [ARGS]\n       quorvin-tool --help | --version\n\ncommands:\n");
    // A command whose words are longer than the column has its summary on
    // the next line, so neither is cut.
    for (const ToolCommand &c : k_commands) {
        // Joins the name and argument pattern so their combined width decides the layout.
        // "make-data DIR" is 13 characters and shares a line with its summary, while "new-track
        // NAME [--size ..." is far over 24 and gets a line of its own.
        char words[256];
        snprintf(words, sizeof words, "%s %s", c.name, c.args);
        if (strlen(words) <= 24) fprintf(out, "  %-24s %s\n", words, c.summary);
        else fprintf(out, "  %s\n  %-24s %s\n", words, "", c.summary);
    }
    fprintf(out, "\n\"quorvin-tool COMMAND --help\" describes one command.\n");
}

int tool_main(int argc, char **argv) {
    if (argc < 2) {
        usage(stderr);
        return 1;
    }
    // Help for the tool as a whole is a success and goes to standard output, unlike the
    // missing-command usage, which goes to standard error.
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "help") == 0) {
        usage(stdout);
        return 0;
    }
    if (strcmp(argv[1], "--version") == 0) {
        printf("quorvin-tool %s\n", QV_VERSION);
        return 0;
    }
    for (const ToolCommand &c : k_commands) {
        if (strcmp(argv[1], c.name) != 0) continue;
        int nargs = argc - 2;
        char **args = argv + 2;
        // Any "--help" or "-h" after the command wins, even in the place of an option's value, and
        // is checked before the count so that a command can be asked for help without its required
        // arguments.
        for (int i = 0; i < nargs; i++) {
            if (strcmp(args[i], "--help") == 0 || strcmp(args[i], "-h") == 0) {
                if (c.details) fputs(c.details, stdout);
                else printf("usage: quorvin-tool %s %s\n  %s\n", c.name, c.args, c.summary);
                return 0;
            }
        }
        // A negative max_args means no upper bound. For example, "pack DIR" gives nargs 1, which
        // is below min_args 2, so the command prints its usage and exits 1 without running.
        if (nargs < c.min_args || (c.max_args >= 0 && nargs > c.max_args)) {
            fprintf(stderr, "usage: quorvin-tool %s %s\n", c.name, c.args);
            return 1;
        }
        return c.run(nargs, args);
    }
    // Reached only when no table entry matched.
    fprintf(stderr, "quorvin-tool: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return 1;
}
