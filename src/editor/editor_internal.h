// What the editor's files share among themselves and nobody else uses.
#pragma once

// The tile map and the decal list changed since the last save ("tilemap"
// goes with the terrain files; "decals" is written only then).
extern bool g_editor_tiles_edited;
extern bool g_editor_decals_edited;

// True when the editor is open on the terrain loaded now (opened again on
// a terrain loaded since).
bool editor_ready();

// The undo ring emptied and filled with the present terrain (editor_open);
// and its buffers freed (editor_close).
void editor_undo_reset();
void editor_undo_free();

// The gradient graph of mode 10: its rectangle in window pixels, and the
// height range it shows for a gradient.
struct EditorGradient;
void editor_graph_rect(float *x0, float *y0, float *x1, float *y1);
void editor_graph_range(const EditorGradient *g, float *low, float *high);

// One row of the widget panel as the drawing shows it.
struct EditorPanelLine {
    float top, height, width;   // window pixels
    bool selected;              // the current mode's button
    bool stepper;               // a number or choice: "<" and ">" at its ends
    char text[96];
};
enum { EDITOR_PANEL_LINES = 40 };
int editor_panel_lines(EditorPanelLine *lines, int room);
const char *editor_mode_name(int mode);
