// Track and demo lists, built from the names of the file index.
#include "core/tracklist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>

#include <string>
#include <vector>

#include "common/memory.h"
#include "files/vfs.h"
#include "platform/log.h"

// Builds two sorted lists of names and titles from the file index. Tracks are folders holding a
// terrain file in any of four forms and take their title from the first line of a "desc" file;
// demos are ".qvdemo" files under "demos/" and take their base name. Each list owns its strings,
// grows through namelist_add and skips names namelist_find already holds, comparing without case.
// Demos recorded after start-up come from a second scan of the home data folder, and namelist_free
// empties a list so it can be built again.
NameList g_tracks;
NameList g_demos;

static const char *const k_terrain_suffixes[] = {
    "/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram", "/terrain.hf.gz.scram",
};

// Matches suffix at the end of text ignoring case and sets *stem to the length in front of it; on
// a miss *stem is left alone. "a/Terrain.HF" against "/terrain.hf" gives stem 1.
static bool ends_with_nocase(const char *text, const char *suffix, size_t *stem) {
    size_t n = strlen(text), m = strlen(suffix);
    if (n < m || strcasecmp(text + n - m, suffix) != 0) return false;
    *stem = n - m;
    return true;
}

// Copies n bytes and adds a NUL, so text need not end at n.
static char *copy_n(const char *text, size_t n) {
    char *s = (char *)mem_alloc(n + 1);
    memcpy(s, text, n);
    s[n] = 0;
    return s;
}

// Both arrays grow together, to 16 slots and then doubling; room holds the capacity, which the
// list itself does not keep, and the list takes over name and title.
static void namelist_add(NameList *list, int *room, char *name, char *title) {
    if (list->count == *room) {
        *room = *room ? *room * 2 : 16;
        list->names = (char **)mem_realloc(list->names, *room * sizeof(char *));
        list->titles = (char **)mem_realloc(list->titles, *room * sizeof(char *));
    }
    list->names[list->count] = name;
    list->titles[list->count] = title;
    list->count++;
}

// The first line of "<dir>/desc" (up to CR, LF, NUL or the end), or none.
static char *read_track_title(const char *dir) {
    char path[1024];
    snprintf(path, sizeof path, "@%s/desc", dir);
    VfsFile *f = vfs_open(path, "rb");
    if (!f) return nullptr;
    char title[TRACK_TITLE_MAX];
    // Reading stops at end of file or a NUL byte (vfs_getc not above zero), at CR or LF, or once
    // TRACK_TITLE_MAX - 1 bytes are held; a desc whose first line is empty gives an empty title,
    // not null.
    size_t n = 0;
    int c;
    while (n + 1 < sizeof title && (c = vfs_getc(f)) > 0 && c != '\r' && c != '\n') title[n++] = (char)c;
    vfs_close(f);
    return copy_n(title, n);
}

int tracklist_build(NameList *list, int debug) {
    // The list starts empty without freeing what it held, so a list built before needs
    // namelist_free first.
    memset(list, 0, sizeof *list);
    int room = 0;
    const char *const *names = vfs_list();
    for (int i = 0; names && names[i]; i++) {
        size_t stem = 0;
        bool is_track = false;
        for (const char *suffix : k_terrain_suffixes) {
            if (ends_with_nocase(names[i], suffix, &stem)) {
                is_track = true;
                break;
            }
        }
        // A stem of 0 means the name is only the suffix, with no folder to name the track.
        if (!is_track || stem == 0) continue;
        char *dir = copy_n(names[i], stem);
        // "x/terrain.hf" and "x/terrain.hf.gz" name the same track once.
        if (namelist_find(list, dir) >= 0) {
            free(dir);
            continue;
        }
        char *title = read_track_title(dir);
        // Without a readable desc the folder name serves as the title.
        namelist_add(list, &room, dir, title ? title : copy_n(dir, strlen(dir)));
    }

    // Sorts an index permutation by title, ignoring case; the stable sort keeps equal titles in
    // index order, and both arrays are then rearranged by the same permutation so each name stays
    // with its title.
    std::vector<int> order(list->count);
    for (int i = 0; i < list->count; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [list](int a, int b) { return strcasecmp(list->titles[a], list->titles[b]) < 0; });
    std::vector<char *> names_sorted(list->count), titles_sorted(list->count);
    for (int i = 0; i < list->count; i++) {
        names_sorted[i] = list->names[order[i]];
        titles_sorted[i] = list->titles[order[i]];
    }
    for (int i = 0; i < list->count; i++) {
        list->names[i] = names_sorted[i];
        list->titles[i] = titles_sorted[i];
        if (debug) zolm_log("%s -> %s\n", list->names[i], list->titles[i]);
    }
    return list->count;
}

// Adds "demos/NAME.qvdemo" unless it is listed already.
static void demolist_add(NameList *list, int *room, const char *name, int debug) {
    size_t stem = 0;
    // Only names starting with "demos/" and ending in ".qvdemo" count, in any case.
    if (strncasecmp(name, "demos/", 6) != 0 || !ends_with_nocase(name, ".qvdemo", &stem)) return;
    if (namelist_find(list, name) >= 0) return;
    // The required "demos/" prefix means a slash is always found; the title runs from after the
    // last slash to the extension, so "demos/run1.qvdemo" gives "run1".
    const char *base = strrchr(name, '/') + 1;
    size_t base_len = name + stem - base;
    char *title = copy_n(base, base_len);
    namelist_add(list, room, copy_n(name, strlen(name)), title);
    if (debug) zolm_log("%s -> %s\n", name, title);
}

int demolist_build(NameList *list, int debug) {
    memset(list, 0, sizeof *list);
    int room = 0;
    const char *const *names = vfs_list();
    for (int i = 0; names && names[i]; i++) demolist_add(list, &room, names[i], debug);
    // The file index is made once at start; demos recorded since lie in
    // the home directory's "demos" folder.
    const char *home = vfs_data_dir(0);
    // The folder path is the data directory with "demos" appended directly; without a data
    // directory no scan is made.
    std::string folder = std::string(home ? home : "") + "demos";
    DIR *d = home ? opendir(folder.c_str()) : nullptr;
    std::vector<std::string> found;
    // Every entry is collected, including "." and "..", which demolist_add then drops by its name
    // tests.
    for (struct dirent *e = d ? readdir(d) : nullptr; e; e = readdir(d)) found.push_back(std::string("demos/") + e->d_name);
    if (d) closedir(d);
    // Sorting gives new demos a fixed order; those already listed from the index are skipped as
    // duplicates.
    std::sort(found.begin(), found.end());
    for (const std::string &name : found) demolist_add(list, &room, name.c_str(), debug);
    return list->count;
}

// Frees every string and both arrays, then zeroes the list so it can be built again.
void namelist_free(NameList *list) {
    for (int i = 0; i < list->count; i++) {
        free(list->names[i]);
        free(list->titles[i]);
    }
    free(list->names);
    free(list->titles);
    memset(list, 0, sizeof *list);
}

// A linear search over names, ignoring case; -1 when the name is absent.
int namelist_find(const NameList *list, const char *name) {
    for (int i = 0; i < list->count; i++) {
        if (strcasecmp(list->names[i], name) == 0) return i;
    }
    return -1;
}
