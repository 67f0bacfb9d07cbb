/*
 * Reads back the frame buffer as tightly packed RGB bytes and writes it as the next numbered PNG
 * screenshot or as a raw PPM frame on a stream. The screenshot number is found once, by scanning
 * the data directory, and then counts up with each saved file.
 */
#include "render/screenshot.h"

#include <GL/gl.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "common/console.h"
#include "files/image.h"
#include "files/vfs.h"

static int s_next_number = -1;   // found on the first screenshot, then counts up

int screenshot_highest_number(const char *dir) {
    int highest = 0;
    DIR *d = dir ? opendir(dir) : nullptr;
    if (!d) return 0;
    while (struct dirent *e = readdir(d)) {
        const char *name = e->d_name;
        // Only names with a digit right after "screenshot" count; strtol then reads the digit run,
        // so "screenshot012.png" gives 12. Numbers of a million or more are skipped.
        if (strncmp(name, "screenshot", 10) != 0 || !isdigit((unsigned char)name[10])) continue;
        long n = strtol(name + 10, nullptr, 10);
        if (n > highest && n < 1000000) highest = (int)n;
    }
    closedir(d);
    return highest;
}

bool screenshot_save(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // The directory is scanned only before the first save. A failed write leaves the number as it
    // was for the next try.
    if (s_next_number < 0) s_next_number = screenshot_highest_number(vfs_data_dir(0)) + 1;
    unsigned char *rows = (unsigned char *)malloc((size_t)width * height * 3);
    if (!rows) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows);
    char name[64];
    snprintf(name, sizeof name, "@screenshot%03d.png", s_next_number);
    bool ok = png_write_rgb(name, rows, width, height);
    free(rows);
    if (!ok) {
        // name + 1 skips the leading '@'.
        console_message("Can't write \"%s\"", name + 1);
        return false;
    }
    console_message("Saved \"screenshot%03d.png\"", s_next_number);
    s_next_number++;
    return true;
}

void screenshot_write_ppm(int width, int height, FILE *out) {
    // The buffer is kept across calls and only grows, so a video run reallocates only when the
    // frame gets larger. When realloc fails the old buffer stays and nothing is written.
    static unsigned char *s_pixels;
    static size_t s_size;
    size_t size = (size_t)width * height * 3;
    if (size > s_size) {
        unsigned char *grown = (unsigned char *)realloc(s_pixels, size);
        if (!grown) return;
        s_pixels = grown;
        s_size = size;
    }
    // Rows unpadded: the buffer holds exactly width * 3 bytes a row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, s_pixels);
    // The frame goes out as read, rows bottom first.
    fprintf(out, "P6\n%d %d\n255\n", width, height);
    fwrite(s_pixels, 1, size, out);
    fflush(out);
}
