/*
 * Setters and initialisers for the three setting kinds. Changes go through choice_set, number_set
 * or text_set, which clamp an index into the name list, a number into [minimum, maximum] and a
 * text to max_length characters. number_init and text_init fill the fixed fields before calling
 * the setter, so its clamp sees the final bounds; choice_init stores its index as given.
 */
#include "common/setting.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

void choice_set(ChoiceSetting *c, int index) {
    // With an empty list (count 0) the index first drops to -1, then the next line lifts it to 0;
    // index 7 with count 3 becomes 2.
    if (index >= c->count) index = c->count - 1;
    if (index < 0) index = 0;
    c->index = index;
}

bool choice_set_by_name(ChoiceSetting *c, const char *text) {
    // Comparison is exact and case-sensitive; with duplicate names the earliest one wins.
    for (int i = 0; i < c->count; i++) {
        if (strcmp(c->names[i], text) == 0) {
            c->index = i;
            return true;
        }
    }
    return false;
}

const char *choice_name(const ChoiceSetting *c) {
    if (c->count <= 0 || c->index < 0 || c->index >= c->count) return "";
    return c->names[c->index];
}

void number_set(NumberSetting *n, double value) {
    if (std::isnan(value)) return;
    if (value < n->minimum) value = n->minimum;
    if (value > n->maximum) value = n->maximum;
    n->value = value;
}

bool number_set_from_text(NumberSetting *n, const char *text) {
    // "%f" accepts what strtod accepts after leading blanks; anything after
    // the number is ignored. Infinities and NaN would survive the clamp, so
    // they count as not a number.
    char *end;
    double value = strtod(text, &end);
    if (end == text || !std::isfinite(value)) return false;
    number_set(n, value);
    return true;
}

void text_set(TextSetting *t, const char *text) {
    size_t n = strlen(text);
    // Only the length is cut: with max_length 3, "abcdef" is stored as "abc" and a terminator.
    if (n > (size_t)t->max_length) n = (size_t)t->max_length;
    memcpy(t->text, text, n);
    t->text[n] = 0;
}

void choice_init(ChoiceSetting *c, const char *label, const char *const *names, int count, int index) {
    c->label = label;
    c->names = names;
    c->count = count;
    c->index = index;
}

void number_init(NumberSetting *n, const char *label, double value, double step, double minimum,
                        double maximum) {
    n->label = label;
    n->step = step;
    n->minimum = minimum;
    n->maximum = maximum;
    // Seeding with minimum means a NaN value, which number_set ignores, leaves the setting at its
    // minimum.
    n->value = minimum;
    number_set(n, value);
}

void text_init(TextSetting *t, const char *label, int max_length, const char *text) {
    t->label = label;
    t->max_length = max_length;
    text_set(t, text);
}
