#include "render/hud_draw.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "platform/log.h"
#include "render/text.h"
#include "render/view.h"

static TextureId s_tach, s_shifter, s_pitboard;

static const float DIAL = 0.2334f;          // tachometer and map side, of the screen height
static const float PITBOARD = 0.3114f;

// The layout keeps the Part's proportions, but on a small screen nothing
// shrinks below what can be read: a text line, the map and its markers have
// these sizes in pixels at least, and texts lie on a dark backing that
// reads over sky and dirt alike.
static const float MIN_LINE_PX = 16;
static const float MIN_MAP_PX = 160;
static const float MIN_MARKER_PX = 4;       // half the side of a rider's square
static const float BACKING_ALPHA = 0.6f;

// Pixels in screen heights (the one-line overlay's unit).
static float pixels(float n) { return g_view.height > 0 ? n / (float)g_view.height : 0; }

// The overlay lines for a design of `lines`: fewer when a line would be
// smaller than MIN_LINE_PX.
static float overlay_lines(float lines) {
    float h = (float)g_view.height;
    return h > 0 && h / lines < MIN_LINE_PX ? h / MIN_LINE_PX : lines;
}

void hud_textures_load() {
    struct Picture {
        const char *name;
        TextureId *id;
    } pictures[] = {{"!@tach.png", &s_tach}, {"!@shifter.png", &s_shifter}, {"!@pitboard.png", &s_pitboard}};
    for (const Picture &p : pictures) {
        *p.id = texture_load(p.name);
        if (!*p.id) zolm_log("Can't load %s\n", p.name + 2);
    }
}

// --- pieces in the screen-height overlay (origin bottom left, 1 = screen height) ---

static float aspect() { return g_view.hy > 0 ? g_view.hx / g_view.hy : 4.0f / 3.0f; }

static void state_2d() {
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

static void rect(float x0, float y0, float x1, float y1, float r, float g, float b, float a) {
    overlay_rect(x0, y0, x1, y1, r, g, b, a);
}

// A picture's part (texture v from top v0 to v1) on a rectangle.
static void picture(TextureId id, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                    float alpha = 1) {
    if (!id) return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, id);
    glColor4f(1, 1, 1, alpha);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v1);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(u1, v1);
    glVertex3f(x1, y0, 0);
    glTexCoord2f(u1, v0);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(u0, v0);
    glVertex3f(x0, y1, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

static void instruments(const HudFrame *f) {
    float w = aspect(), d = DIAL;
    // The dial in the lower right corner, the needle over it, the gear cell in its middle.
    float cx = w - d / 2, cy = d / 2, r = d / 2;
    picture(s_tach, w - d, 0, w, d, 0, 0, 1, 1);
    float a = f->needle_degrees * (float)M_PI / 180;
    float sn = sinf(a), cs = cosf(a);
    auto at = [&](float x, float y, float *ox, float *oy) {
        // Clockwise: x' = x cos + y sin, y' = -x sin + y cos.
        *ox = cx + r * (x * cs + y * sn);
        *oy = cy + r * (-x * sn + y * cs);
    };
    float px[3], py[3];
    at(0, 0.75f, &px[0], &py[0]);
    at(-0.1f, 0.25f, &px[1], &py[1]);
    at(0.1f, 0.25f, &px[2], &py[2]);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.9f, 0.05f, 0.05f, 1);
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < 3; k++) glVertex3f(px[k], py[k], 0);
    glEnd();
    int col = f->gear % 3, row = (f->gear / 3) % 3;
    float g = d / 3;
    picture(s_shifter, cx - g / 2, cy - g / 2, cx + g / 2, cy + g / 2, col / 3.0f, row / 3.0f, (col + 1) / 3.0f,
            (row + 1) / 3.0f);

    // The pitboard in the lower left corner, its texts in black.
    float p = PITBOARD;
    picture(s_pitboard, 0, 0.125f * p, p, 0.8125f * p, 0, 0.1875f, 1, 0.875f);
}

void hud_map_sizes(float map_scale, float *side, float *marker_half) {
    if (!(map_scale > 0.05f)) map_scale = 0.05f;
    *side = map_scale * DIAL;
    *marker_half = DIAL / 64;   // side / 64 / map_scale
}

static void map(const HudFrame *f) {
    if (!f->map) return;
    float w = aspect(), side, big;
    hud_map_sizes(f->map_scale, &side, &big);
    if (side < pixels(MIN_MAP_PX)) side = pixels(MIN_MAP_PX);
    if (big < pixels(MIN_MARKER_PX)) big = pixels(MIN_MARKER_PX);
    if (side > 1) side = 1;
    if (side > w * 0.4f) side = w * 0.4f;
    float x0 = w - side, y0 = 1 - side;
    rect(x0, y0, w, 1, 0, 0, 0, 0.35f);   // the course reads over sky and dirt
    picture(f->map, x0, y0, w, 1, 0, 0, 1, 1, 0.85f);
    auto to_screen = [&](float u, float v, float *x, float *y) {
        *x = x0 + u * side;
        *y = 1 - v * side;
    };
    // Black squares under every marker, then the colours, the viewed rider a triangle.
    float small = big / 2;
    for (int i = 0; i < f->marker_count; i++) {
        float x, y;
        to_screen(f->markers[i].u, f->markers[i].v, &x, &y);
        rect(x - big, y - big, x + big, y + big, 0, 0, 0, 1);
    }
    for (int i = 0; i < f->marker_count; i++) {
        const HudMarker *m = &f->markers[i];
        float x, y;
        to_screen(m->u, m->v, &x, &y);
        float c[3] = {1, 1, 1};
        if (m->kind == HUD_MARKER_FINISHED) c[0] = c[1] = c[2] = 0.25f;
        else if (m->kind == HUD_MARKER_LEADER) c[0] = c[2] = 0;
        if (!m->viewed) {
            rect(x - small, y - small, x + small, y + small, c[0], c[1], c[2], 1);
            continue;
        }
        // Pointing along the heading: the bike faces (-sin h, -cos h) on the
        // ground, z running down the map.
        float len = big * 1.5f, dx = -sinf(m->heading), dy = cosf(m->heading);
        glColor4f(c[0], c[1], c[2], 1);
        glBegin(GL_TRIANGLES);
        glVertex3f(x + dx * len, y + dy * len, 0);
        glVertex3f(x - dx * len * 0.6f - dy * len * 0.6f, y - dy * len * 0.6f + dx * len * 0.6f, 0);
        glVertex3f(x - dx * len * 0.6f + dy * len * 0.6f, y - dy * len * 0.6f - dx * len * 0.6f, 0);
        glEnd();
    }
}

// The lean indicator: an arrow from the centre of the screen along the
// ground's tilt under the bike.
static void lean_arrow(const HudFrame *f) {
    if (!f->lean_shown) return;
    float cx = aspect() / 2, cy = 0.5f, len = 0.06f;
    float dx = sinf(f->lean), dy = cosf(f->lean);
    if (f->lean_warning) glColor4f(1, 0.2f, 0.1f, 0.8f);
    else glColor4f(1, 1, 1, 0.5f);
    glBegin(GL_TRIANGLES);
    glVertex3f(cx + dx * len, cy + dy * len, 0);
    glVertex3f(cx - dy * len * 0.2f, cy + dx * len * 0.2f, 0);
    glVertex3f(cx + dy * len * 0.2f, cy - dx * len * 0.2f, 0);
    glEnd();
}

// --- texts ---------------------------------------------------------------------------

static void pitboard_texts(const HudFrame *f) {
    // The board's side in lines of a one-line-per-screen overlay: 1 = screen height.
    float p = PITBOARD, line = 0.105f * p, x = 0.371f * p, y = 0.680f * p;
    for (int i = 0; i < f->pit_lines; i++) {
        y -= line;
        text_draw_at(x, y, line, TEXT_ALIGN_LEFT, 0, 0, 0, 1, f->pit[i], TEXT_MODE_DEFAULT | TEXT_MODE_NO_ESCAPES);
    }
}

static void title_card(const HudFrame *f) {
    if (f->title_alpha <= 0 || !f->title[0]) return;
    char lines[2][HUD_TEXT];
    const char *nl = strchr(f->title, '\n');
    int n = 1;
    if (nl) {
        snprintf(lines[0], HUD_TEXT, "%.*s", (int)(nl - f->title), f->title);
        snprintf(lines[1], HUD_TEXT, "%s", nl + 1);
        n = 2;
    } else {
        snprintf(lines[0], HUD_TEXT, "%s", f->title);
    }
    // Above the centre, where the lean arrow points up from.
    float size = 0.07f;
    for (int i = 0; i < n; i++)
        text_draw_at(aspect() / 2, 0.66f - i * size * 1.1f, size * (i == 0 ? 1 : 0.7f), TEXT_ALIGN_CENTER, 1, 1, 1,
                     f->title_alpha, lines[i], TEXT_MODE_DEFAULT | TEXT_MODE_NO_ESCAPES);
}

// A line of text on its dark backing, as wide as the text.
static void backed_text(float x, float y, float size, float r, float g, float b, const char *text, int mode) {
    float w = text_width(text) * size;
    if (w > 0) rect(x - 0.25f * size, y, x + w + 0.25f * size, y + size, 0, 0, 0, BACKING_ALPHA);
    text_draw_at(x, y, size, TEXT_ALIGN_LEFT, r, g, b, 1, text, mode);
}

// The running order's band takes this much of the screen's height.
static const float TICKER_SHARE = 2.0f / 40;

// The results panel, then the statistics, "Dabbing!" and the message lines,
// in a 50-line overlay (fewer lines on a small screen); below the running
// order when it shows.
static void panel_and_lines(const HudFrame *f) {
    const float lines = overlay_lines(50);
    overlay_begin(lines);
    const float col = 1;   // a text column is a line high
    const float head = 0.7f;   // the headings and penalty lines: smaller, still readable
    // Line k of the overlay spans y -k .. 1 - k.
    float top = f->ticker ? -ceilf(TICKER_SHARE * lines + 0.25f) : 0;
    float y = top;
    float x = 0;
    if (f->results) {
        int rows = 1 + f->row_count + (f->results_final ? 1 : 0);
        float height = rows + head * (1 + f->penalty_count);
        rect(0, top + 1, 19 * col, top + 1 - height - 0.25f, 0, 0, 0, BACKING_ALPHA);
        text_draw_at(0.5f * col, y, 1, TEXT_ALIGN_LEFT, 1, 1, 1, 1, f->results_final ? "Final Results" : "Unofficial Results");
        y -= head;
        static const char *const heads[6] = {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"};
        static const float at[6] = {0.5f, 2, 4, 6.5f, 10.5f, 15.5f};
        for (int k = 0; k < 6; k++) text_draw_at(at[k] * col, y, head, TEXT_ALIGN_LEFT, 1, 1, 1, 1, heads[k]);
        for (int i = 0; i < f->row_count; i++) {
            const HudResultRow *r = &f->rows[i];
            y -= 1;
            if (i % 2 == 1) rect(0, y, 19 * col, y + 1, 1, 1, 1, 0.15f);
            float c = r->viewed ? 1.0f : 0.8f;
            const char *cells[6] = {r->pos, r->number, r->laps, r->gap, r->best, r->best_lap};
            for (int k = 0; k < 6; k++)
                text_draw_at(at[k] * col, y, 1, TEXT_ALIGN_LEFT, c, c, c, 1, cells[k], TEXT_MODE_DEFAULT | TEXT_MODE_NO_ESCAPES);
        }
        if (f->results_final && f->total_time[0]) {
            y -= 1;
            text_draw_at(0.5f * col, y, 1, TEXT_ALIGN_LEFT, 0.8f, 0.8f, 0.8f, 1, f->total_time);
        }
        for (int i = 0; i < f->penalty_count; i++) {
            y -= head;
            text_draw_at(0.5f * col, y, head, TEXT_ALIGN_LEFT, 1, 0.3f, 0.3f, 1, f->penalties[i],
                         TEXT_MODE_DEFAULT | TEXT_MODE_NO_ESCAPES);
        }
        x = 19.5f * col;
    }
    float ly = top;
    const int mode = TEXT_MODE_DEFAULT;
    for (int i = 0; i < f->stat_count; i++, ly -= 1) backed_text(x, ly, 1, 1, 1, 1, f->stats[i], mode);
    if (f->dabbing) {
        backed_text(x, ly, 1, 1, 1, 1, "Dabbing!", mode);
        ly -= 1;
    }
    for (int i = 0; i < g_console.shown && ly > -lines; i++, ly -= 1) {
        const char *text = console_shown_line(i);
        if (text) backed_text(x, ly, 1, 1, 1, 1, text, mode);
    }
    overlay_end();
}

// The lapping warning on its blue band and a replayed rider's name, in a
// 30-line overlay.
static void warning_and_name(const HudFrame *f) {
    if (!f->warning[0] && !f->rider_name[0]) return;
    const float lines = overlay_lines(30);
    overlay_begin(lines);
    if (f->warning[0]) {
        rect(0, 1 - lines, aspect() * lines, 2 - lines, 0, 0.5f, 1, 0.7f);
        text_draw_at(0, 1 - lines, 1, TEXT_ALIGN_LEFT, 1, 1, 1, 1, f->warning, TEXT_MODE_DEFAULT | TEXT_MODE_NO_ESCAPES);
    }
    if (f->rider_name[0]) {
        float w = text_width(f->rider_name);
        rect(aspect() * lines / 2 - w / 2 - 0.25f, 2 - lines, aspect() * lines / 2 + w / 2 + 0.25f, 3 - lines, 0, 0, 0,
             BACKING_ALPHA);
        text_draw_at(aspect() * lines / 2, 2 - lines, 1, TEXT_ALIGN_CENTER, 1, 1, 1, 1, f->rider_name,
                     TEXT_MODE_DEFAULT | TEXT_MODE_NO_ESCAPES);
    }
    overlay_end();
}

// The running order along the top of a 40-line overlay.
static void running_order(const HudFrame *f) {
    if (!f->ticker) return;
    const float lines = overlay_lines(40);
    overlay_begin(lines);
    const float col = 1;   // a text column is a line high
    float width = aspect() * lines, entry = 21.5f * col;
    int places = f->entry_count + 1;
    float x = -f->ticker_shift * col;
    rect(0, 1, width, -1, 0, 0, 0, 0.6f);
    for (int k = 0; x < width && k < 1000; k++, x += entry) {
        int i = (f->ticker_first + k) % places;
        if (i >= f->entry_count) continue;   // the empty entry after the last
        const HudTickerEntry *e = &f->entries[i];
        text_draw_at(x + 1.5f * col, 0, 1, TEXT_ALIGN_CENTER, 1, 1, 1, 1, e->pos);
        rect(x + 3 * col, 1, x + 6 * col, 0, 1, 1, 1, 1);
        text_draw_at(x + 4.5f * col, 0, 1, TEXT_ALIGN_CENTER, 0, 0, 0, 1, e->number, TEXT_MODE_DEFAULT | TEXT_MODE_NO_ESCAPES);
        rect(x + 6.5f * col, 1, x + 21.5f * col, 0, 1, 1, 1, 1);
        text_draw_at(x + 7 * col, 0, 1, TEXT_ALIGN_LEFT, 0, 0, 0, 1, e->name, TEXT_MODE_DEFAULT | TEXT_MODE_NO_ESCAPES);
        if (e->gap[0]) text_draw_at(x + 7 * col, -1, 1, TEXT_ALIGN_LEFT, 1, 1, 1, 1, e->gap);
    }
    // The lap box under the band at the right edge.
    float bx = width - 5 * col;
    if (f->chequered) {
        for (int r = 0; r < 2; r++) {
            for (int c = 0; c < 5; c++) {
                float v = (r + c) % 2 ? 1.0f : 0.0f;
                rect(bx + c * col, -1 - r * 0.5f, bx + (c + 1) * col, -1.5f - r * 0.5f, v, v, v, 1);
            }
        }
    } else {
        float g = f->last_lap ? 1.0f : 0.0f;
        rect(bx, -1, width, -2, g, 1, g, 1);
        text_draw_at(bx + 2.5f * col, -2, 1, TEXT_ALIGN_CENTER, 0, 0, 0, 1, f->lap_box);
    }
    overlay_end();
}

void hud_draw_frame(const HudFrame *f) {
    if (!f) return;
    state_2d();
    overlay_begin(1);
    if (f->instruments) {
        instruments(f);
        map(f);
        lean_arrow(f);
        pitboard_texts(f);
        title_card(f);
    }
    overlay_end();
    warning_and_name(f);
    panel_and_lines(f);
    running_order(f);
    glPopAttrib();
}
