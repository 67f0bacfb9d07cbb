// The server's settings: defaults, "--key value" options and the config
// file's "key value" lines, one table for both.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/udp.h"
#include "server.h"

// Everything is zeroed first, so each field not set below takes its empty meaning: no password,
// bind_ip 0 for every address, minutes 0 for a lap race, no knockout, no off-course values and
// sdk_port 0. The texts are written with snprintf, so each one is terminated.
void server_config_defaults(ServerConfig *c) {
    memset(c, 0, sizeof *c);
    snprintf(c->track, sizeof c->track, "vovezuzize");
    snprintf(c->name, sizeof c->name, "Quorvin race server");
    snprintf(c->results, sizeof c->results, "@server-results.txt");
    c->port = NET_PORT;
    c->laps = 3;
    c->max_riders = 40;
    c->min_riders = 1;
    c->warmup = 30;
    c->pause = 20;
    c->start_delay = 15;
    c->timeout = 10;
    c->status_every = 10;
    c->http_port = -1;
    snprintf(c->uploads, sizeof c->uploads, "@uploads");
    c->upload_max = 4 * 1024 * 1024;
    c->rate_limit = 256;
}

// Only a whole string that is one finite number inside lo..hi passes. Empty text, trailing
// characters ("12x"), overflow and NaN or infinity are refused, and out is written only on
// success. "3.5" passes here, so integer settings also check v == floor(v).
static bool number(const char *text, double lo, double hi, double *out) {
    char *end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (end == text || *end || errno == ERANGE || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A value that would not fit with its terminator is refused instead of cut. A SERVER_TEXT field
// takes at most 255 characters, and on failure the field keeps its old text.
static bool text_value(char *out, size_t size, const char *value) {
    if (strlen(value) >= size) return false;
    snprintf(out, size, "%s", value);
    return true;
}

// Each branch checks the value before it stores it, so a refused value leaves the setting as it
// was. Key and value are cut to 100 characters in the message.
bool server_config_set(ServerConfig *c, const char *key, const char *value, char *error, size_t error_size) {
    double v = 0;
    bool ok = true;
    if (!strcmp(key, "track")) {
        // An empty track name is refused, and so is one with a slash or "..", which keeps it a
        // single name; server_http builds "@<track>/map.png" from it.
        ok = value[0] && !strchr(value, '/') && !strstr(value, "..") && text_value(c->track, sizeof c->track, value);
    } else if (!strcmp(key, "name")) {
        ok = text_value(c->name, sizeof c->name, value);
    } else if (!strcmp(key, "password")) {
        ok = text_value(c->password, sizeof c->password, value);
    } else if (!strcmp(key, "results")) {
        ok = value[0] && text_value(c->results, sizeof c->results, value);
    } else if (!strcmp(key, "bind")) {
        ZolmAddress a;
        ok = zolm_resolve(value, 0, &a);
        // Only the resolved ip is kept; the port comes from the "port" setting.
        if (ok) c->bind_ip = a.ip;
    } else if (!strcmp(key, "port")) {
        // "9000" and "9000.0" pass, "9000.5" fails the floor check and "70000" fails the range.
        ok = number(value, 0, 65535, &v) && v == floor(v);
        if (ok) c->port = (uint16_t)v;
    } else if (!strcmp(key, "http-port")) {
        ok = number(value, 0, 65535, &v) && v == floor(v);
        if (ok) c->http_port = (int)v;
    } else if (!strcmp(key, "uploads")) {
        ok = value[0] && text_value(c->uploads, sizeof c->uploads, value);
    } else if (!strcmp(key, "upload-max")) {
        ok = number(value, 0, 64 * 1024 * 1024, &v) && v == floor(v);
        if (ok) c->upload_max = (int)v;
    } else if (!strcmp(key, "laps")) {
        ok = number(value, 0, 1000, &v) && v == floor(v);
        if (ok) c->laps = (int)v;
    } else if (!strcmp(key, "minutes")) {
        ok = number(value, 0, 600, &v) && v == floor(v);
        if (ok) c->minutes = (int)v;
    } else if (!strcmp(key, "max-riders")) {
        ok = number(value, 1, NET_SLOTS, &v) && v == floor(v);
        if (ok) c->max_riders = (int)v;
    } else if (!strcmp(key, "min-riders")) {
        ok = number(value, 1, NET_SLOTS, &v) && v == floor(v);
        if (ok) c->min_riders = (int)v;
    } else if (!strcmp(key, "warmup")) {
        ok = number(value, 0, 3600, &c->warmup);
    } else if (!strcmp(key, "pause")) {
        ok = number(value, 0, 3600, &c->pause);
    } else if (!strcmp(key, "start-delay")) {
        ok = number(value, 0, 600, &c->start_delay);
    } else if (!strcmp(key, "timeout")) {
        ok = number(value, 1, 3600, &c->timeout);
    } else if (!strcmp(key, "status")) {
        ok = number(value, 0, 86400, &c->status_every);
    } else if (!strcmp(key, "knockout")) {
        // No value is refused here: ok stays true whatever net_knockout_parse makes of the text,
        // and knockout_set records that it was given.
        net_knockout_parse(value, c->knockout);
        c->knockout_set = true;
    } else if (!strcmp(key, "off-course-bias")) {
        ok = number(value, 0, 3600, &v);
        // The comma operator makes both assignments depend on ok; the _set flag is what decides
        // whether the value goes to riders at all.
        if (ok) c->off_course_bias = (float)v, c->off_course_bias_set = true;
    } else if (!strcmp(key, "off-course-scale")) {
        ok = number(value, 0, 100, &v);
        if (ok) c->off_course_scale = (float)v, c->off_course_scale_set = true;
    } else if (!strcmp(key, "rate-limit")) {
        ok = number(value, 0, 100000, &v) && v == floor(v);
        if (ok) c->rate_limit = (int)v;
    } else if (!strcmp(key, "agones-sdk")) {
        // "auto": the port the orchestrator puts in the environment.
        const char *env = getenv("AGONES_SDK_HTTP_PORT");
        // "auto" takes the environment variable's port, or 9358 when it is unset or empty; any
        // other value must itself be a port from 1 to 65535.
        if (!strcmp(value, "auto")) value = env && env[0] ? env : "9358";
        ok = number(value, 1, 65535, &v) && v == floor(v);
        if (ok) c->sdk_port = (int)v;
    } else if (!strcmp(key, "no-arcade")) {
        ok = !strcmp(value, "yes") || !strcmp(value, "no") || !strcmp(value, "1") || !strcmp(value, "0");
        // Only the four spellings pass, so the first character is enough: "yes" and "1" give true,
        // "no" and "0" give false.
        if (ok) c->no_arcade = value[0] == 'y' || value[0] == '1';
    } else {
        snprintf(error, error_size, "unknown setting '%.100s'", key);
        return false;
    }
    // Every branch that only sets ok shares this one message.
    if (!ok) snprintf(error, error_size, "bad value for %s: '%.100s'", key, value);
    return ok;
}

// Reading stops at the first refused line, but the lines before it have already changed c.
bool server_config_read(ServerConfig *c, const char *path, char *error, size_t error_size) {
    FILE *f = fopen(path, "r");
    if (!f) {
        snprintf(error, error_size, "can't read %.200s", path);
        return false;
    }
    char line[1024];
    int number_of_line = 0;
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) {
        number_of_line++;
        // The line ending is cut, so the value never carries "\r" or "\n" from either line style.
        line[strcspn(line, "\r\n")] = 0;
        char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (!*p || *p == '#') continue;
        char *key = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '=') p++;
        if (*p) *p++ = 0;
        while (*p == ' ' || *p == '\t' || *p == '=') p++;
        char *end = p + strlen(p);
        while (end > p && (end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
        char why[256];
        if (!server_config_set(c, key, p, why, sizeof why)) {
            // The message reads "path:line: reason", with line counted from 1 and comment lines
            // included.
            snprintf(error, error_size, "%.200s:%d: %s", path, number_of_line, why);
            ok = false;
        }
    }
    fclose(f);
    return ok;
}
