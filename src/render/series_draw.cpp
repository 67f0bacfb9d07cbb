/*
 * Draws the series table as overlay text: the heading, then for each block a header row of "No.",
 * "Total" and round labels, then one row per competitor. All x positions are multiples of a
 * two-digit text width.
 */
#include "render/series_draw.h"

#include <cstdio>

#include "render/text.h"
#include "render/view.h"
#include "replay/series.h"

void series_screen_draw(const SeriesTable *table, float left, float top, float lines) {
    if (!table) return;
    overlay_begin(lines);
    // Everything below is placed from the table's left edge.
    overlay_shift(left, 0);
    text_draw_at(0, -top, 1, TEXT_ALIGN_LEFT, 1, 1, 1, 1, table->heading);
    const float size = 2.0f / 3.0f;
    // A text column is two digits wide: "No." takes 0-3, "Total" 3-6, each
    // round's cell 6 more.
    const float column = text_width("00") * size;
    // Block headers start 1.5 lines below the heading, and each row then steps down by the small
    // text size.
    float y = -top - 1.5f;
    for (int b = 0; b < table->block_count; b++) {
        const SeriesBlock *block = &table->blocks[b];
        // This is the right end of the row bands; with 8 rounds it is (6 + 48) = 54 columns.
        float right = (6 + 6 * block->rounds) * column;
        text_draw_at(0, y, size, TEXT_ALIGN_LEFT, 1, 1, 1, 1, "No.");
        text_draw_at(3 * column, y, size, TEXT_ALIGN_LEFT, 1, 1, 1, 1, "Total");
        char text[32];
        for (int k = 0; k < block->rounds; k++) {
            snprintf(text, sizeof text, "Rd %d", block->first_round + k);
            text_draw_at((6 + 6 * k) * column, y, size, TEXT_ALIGN_LEFT, 1, 1, 1, 1, text);
        }
        for (int r = 0; r < block->row_count; r++) {
            const SeriesRow *row = &block->rows[r];
            y -= size;
            if (r % 2 == 1) overlay_rect(0, y, right, y + size, 1, 1, 1, 0.25f);
            // The row whose competitor index equals row_count - 1 gets its number in light blue
            // (0.75, 0.75, 1).
            bool player = row->competitor == block->row_count - 1;
            float c = player ? 0.75f : 1.0f;
            text_draw_at(0, y, size, TEXT_ALIGN_LEFT, c, c, 1, 1, row->number);
            snprintf(text, sizeof text, "%d", row->total);
            text_draw_at(3 * column, y, size, TEXT_ALIGN_LEFT, 1, 1, 1, 1, text);
            for (int k = 0; k < block->rounds; k++)
                text_draw_at((6 + 6 * k) * column, y, size, TEXT_ALIGN_LEFT, 1, 1, 1, 1, row->cells[k]);
        }
        // Blocks are separated by one and a half small rows.
        y -= size * 1.5f;
    }
    overlay_end();
}
