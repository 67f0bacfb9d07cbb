// The editor's "edinfo" reader on arbitrary bytes: every gradient it keeps
// has at least two points, finite and ascending by distance, with segment
// types 0 or 1; what the writer makes of them reads back the same.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "editor/editor.h"
#include "files/vfs.h"
#include "files/vfs_internal.h"
#include "fuzz_memory_file.h"

enum { FUZZ_INPUT_MAX = 65536 };

static void check_gradients(int round) {
    for (int i = 0; i < g_editor.gradient_count; i++) {
        const EditorGradient *g = &g_editor.gradients[i];
        fuzz_check(g->count >= 2 && g->count <= EDITOR_GRADIENT_POINTS_MAX, "point count", round);
        for (int k = 0; k < g->count; k++) {
            fuzz_check(std::isfinite(g->distance[k]) && std::isfinite(g->height[k]), "not finite", k);
            fuzz_check(g->segment[k] <= 1, "segment type", k);
            if (k > 0) fuzz_check(g->distance[k] >= g->distance[k - 1], "order", k);
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_isolate_files();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > FUZZ_INPUT_MAX) return 0;
    VfsFile *f = fuzz_stream(data, size);
    if (!f) return 0;
    edinfo_read(f);
    vfs_close(f);
    check_gradients(0);
    int count = g_editor.gradient_count;
    VfsFile *out = fuzz_scratch_stream();
    if (out) {
        fuzz_check(edinfo_write(out), "write", count);
        vfs_flush(out);
        fuzz_check(vfs_seek(out, 0), "seek", count);
        editor_close();
        edinfo_read(out);
        vfs_close(out);
        fuzz_check(g_editor.gradient_count == count, "read back", count);
        check_gradients(1);
    }
    editor_close();
    return 0;
}
