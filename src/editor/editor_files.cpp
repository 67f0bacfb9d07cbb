// The editor's files: its own "edinfo" (the gradients), the save of every
// track file the editor changes, and the POV-Ray scene of the track.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "files/model.h"
#include "files/vfs.h"
#include "track/content.h"
#include "track/gates.h"
#include "track/terrain.h"

// --- edinfo -----------------------------------------------------------------------------

// Coordinates, distances and heights beyond this are garbage (a field is at
// most 8192 grid steps a side): an axis that long would have no finite length.
static const float k_edinfo_reach = 1e6f;

// True only if each of the n values is finite and no more than k_edinfo_reach in size.
static bool sane(const float *v, int n) {
    for (int k = 0; k < n; k++)
        if (!std::isfinite(v[k]) || fabsf(v[k]) > k_edinfo_reach) return false;
    return true;
}

void edinfo_read(VfsFile *f) {
    EditorState *e = &g_editor;
    char line[1024];
    // current is the gradient that receives add_point lines. While it is -1, including after a
    // failed gradient_add, points are dropped.
    int current = -1;
    while (f && vfs_gets(f, line, sizeof line)) {
        float v[4];
        int type = 0;
        if (sscanf(line, " add_gradient %f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4) {
            if (!sane(v, 4)) continue;
            float start[2] = {v[0], v[1]}, end[2] = {v[2], v[3]};
            current = gradient_add(start, end);
            // gradient_add's own points are cleared so that only the points listed in the file
            // remain.
            if (current >= 0) e->gradients[current].count = 0;
        } else if (sscanf(line, " add_point %d %f %f", &type, &v[0], &v[1]) == 3) {
            if (current < 0 || !sane(v, 2)) continue;
            EditorGradient *g = &e->gradients[current];
            int at = gradient_insert_point(g, v[0], v[1]);
            // Segment type 1 is kept, and any other type read from the file becomes 0.
            if (at >= 0) g->segment[at] = type == 1 ? 1 : 0;
        }
        // Anything else is skipped.
    }
    // A gradient left with fewer than two points is passed to gradient_flatten.
    for (int i = 0; i < e->gradient_count; i++)
        if (e->gradients[i].count < 2) gradient_flatten(&e->gradients[i]);
}

bool edinfo_write(VfsFile *f) {
    const EditorState *e = &g_editor;
    bool ok = true;
    // The lines written use the same two formats edinfo_read parses, and writing stops at the
    // first failed print.
    for (int i = 0; ok && i < e->gradient_count; i++) {
        const EditorGradient *g = &e->gradients[i];
        ok = vfs_printf(f, "add_gradient %f %f %f %f\n", g->start[0], g->start[1], g->end[0], g->end[1]) > 0;
        for (int k = 0; ok && k < g->count; k++)
            ok = vfs_printf(f, "add_point %d %f %f\n", g->segment[k], g->distance[k], g->height[k]) > 0;
    }
    vfs_flush(f);
    // After flushing, the stream's error flag catches failures the print results missed.
    return ok && !ferror(f->file);
}

// --- saving -------------------------------------------------------------------------------

static void track_path(const char *file, char *out, size_t size) { snprintf(out, size, "@%s/%s", g_track.name, file); }

bool editor_save() {
    // Without a loaded track name and heights, nothing is written.
    if (!g_track.name[0] || !g_terrain.heights) return false;
    char name[TRACK_NAME_MAX + 64];
    bool ok = statues_save();
    track_path("timing_gates", name, sizeof name);
    // Each save call is placed left of && so that it runs even when an earlier file failed.
    ok = timing_gates_save(name) && ok;
    ok = terrain_save() && ok;
    ok = billboards_save() && ok;
    // Decals are written only after edits. The flag is cleared only on success, so a failed write
    // is retried on the next save.
    if (g_editor_decals_edited) {
        if (decals_save()) g_editor_decals_edited = false;
        else ok = false;
    }
    track_path("edinfo", name, sizeof name);
    // A capture-free lambda serves as the callback that writes edinfo into the opened file.
    if (!vfs_save_file(name, [](VfsFile *f, void *) { return edinfo_write(f); }, nullptr)) {
        console_message("Can't open 'edinfo'\n");
        ok = false;
    }
    // What could not be written stays in memory to be saved again.
    editor_message(ok ? "Saved!" : "Could not save every file: the edits are kept");
    return ok;
}

// --- POV-Ray -------------------------------------------------------------------------------

void pov_identifier(const char *name, char *out, int size) {
    if (size <= 0) return;
    // A leading '@' is dropped and the name is cut to its last "/" part. For example,
    // "@models/car.obj" becomes "_car": the slash becomes "_" and the extension goes.
    const char *from = name[0] == '@' ? name + 1 : name;
    const char *slash = strrchr(from, '/');
    if (slash) from = slash;   // the "/" itself becomes "_"
    const char *dot = strrchr(from, '.');
    // The extension is removed at the last dot, unless that dot is the first character.
    const char *end = dot && dot > from ? dot : from + strlen(from);
    int n = 0;
    // An identifier that would start with a digit gets a "_" prefix. The output holds at most size
    // - 1 characters plus the terminator.
    if (from < end && from[0] >= '0' && from[0] <= '9' && n < size - 1) out[n++] = '_';
    if (from == end && n < size - 1) out[n++] = '_';   // never an empty identifier
    for (const char *c = from; c < end && n < size - 1; c++) {
        bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        out[n++] = alnum ? *c : '_';
    }
    out[n] = 0;
}

static bool ends_with(const char *text, const char *tail) {
    size_t a = strlen(text), b = strlen(tail);
    return a >= b && strcmp(text + a - b, tail) == 0;
}

// A statue's model: the one it drew with, or loaded now (headless runs keep
// none).
static const Model *statue_model(const Statue *s) {
    char safe[CONTENT_NAME_BYTES + 2];
    if (s->model) return s->model;
    // The model name is first passed through content_data_name, and a rejected name gives no
    // model.
    if (!s->model_name || !content_data_name(s->model_name, safe, sizeof safe)) return nullptr;
    return model_load(safe);
}

// True when an earlier statue with the same model name has a model, because its #declare has
// already been written.
static bool declared_before(int index) {
    const Statue *s = &g_track.statues[index];
    for (int j = 0; j < index; j++) {
        const Statue *o = &g_track.statues[j];
        if (o->model_name && strcmp(o->model_name, s->model_name) == 0 && statue_model(o)) return true;
    }
    return false;
}

bool pov_write(VfsFile *f) {
    char id[CONTENT_NAME_BYTES + 4];
    if (g_track.statue_count > 0) {
        for (int i = 0; i < g_track.statue_count; i++) {
            const Statue *s = &g_track.statues[i];
            const Model *m = statue_model(s);
            if (!m || declared_before(i)) continue;
            pov_identifier(s->model_name, id, sizeof id);
            vfs_printf(f, "#declare %s = ", id);
            // A single model is exported as it is, while a chain linked by next is wrapped in one
            // union.
            if (!m->next) {
                model_export_pov(m, f);
            } else {
                vfs_printf(f, "union {\n");
                for (const Model *p = m; p; p = p->next) model_export_pov(p, f);
                vfs_printf(f, "}\n");
            }
        }
        vfs_printf(f, "#declare statues = union {\n");
        for (int i = 0; i < g_track.statue_count; i++) {
            const Statue *s = &g_track.statues[i];
            if (!statue_model(s)) continue;
            pov_identifier(s->model_name, id, sizeof id);
            vfs_printf(f, "\tobject {\n\t\t%s\n", id);
            if (s->texture_name) {
                const char *t = s->texture_name[0] == '@' ? s->texture_name + 1 : s->texture_name;
                // The image type follows the suffix: ".ppm" uses ppm and anything else png. The
                // texture is flipped vertically with scale <1,-1,1>.
                vfs_printf(f, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                           ends_with(t, ".ppm") ? "ppm" : "png", t);
            }
            const float *o = s->orientation;
            // The 3x3 orientation is written column by column, which transposes it, with a zero
            // translation row. The position follows as a separate translate.
            vfs_printf(f, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", o[0], o[3], o[6], o[1], o[4], o[7], o[2],
                       o[5], o[8]);
            vfs_printf(f, "\t\ttranslate <%f,%f,%f>\n", s->x, s->y, s->z);
            vfs_printf(f, "\t}\n");
        }
        vfs_printf(f, "}\n");
    }
    vfs_printf(f, "#declare billboards = union {\n");
    for (int i = 0; i < g_track.billboard_count; i++) {
        const Billboard *b = &g_track.billboards[i];
        if (!b->texture_name) continue;
        pov_identifier(b->texture_name, id, sizeof id);
        // Each billboard is written as a call of its texture identifier, moved to the billboard's
        // position.
        vfs_printf(f, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n", id, b->x, b->y, b->z);
    }
    vfs_printf(f, "}\n");
    const Terrain *t = &g_terrain;
    vfs_printf(f, "#declare ground = ");
    vfs_printf(f, "height_field {\n\tpng \"terrain.png\"\n");
    // The height field's unit square is mirrored in z and shifted back by 1, then stretched to
    // world_size and the height span. For example, heights from -10 to 50 give a y scale of 60 and
    // a lift of -10.
    vfs_printf(f, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->world_size,
               t->max_height - t->min_height, t->world_size);
    vfs_printf(f, "\ttranslate <0,%f,0>\n}\n", t->min_height);
    vfs_flush(f);
    return !ferror(f->file);
}

bool editor_pov_export() {
    if (!g_track.name[0] || !g_terrain.heights) return false;
    char name[TRACK_NAME_MAX + 64];
    track_path("track.pov", name, sizeof name);
    VfsFile *f = vfs_open(name, "wb");
    // The message is shown before the open, so it appears even when the file cannot be opened.
    editor_message("Pov!");
    if (!f) return false;   // nothing written, as the export promises
    bool ok = pov_write(f);
    vfs_close(f);
    return ok;
}
