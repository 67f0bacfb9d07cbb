// The kinds of setting every configurable value is made of: a choice out of
// a list of names, a number with its step and range, a text of bounded
// length. Every value set goes through a setter and stays inside its range.
#pragma once

enum { SETTINGS_TEXT_MAX = 127 };   // the longest text setting

// One value out of a list of names. The list is fixed or built at start
// (tracks, video modes, gear lists); index is always inside it.
struct ChoiceSetting {
    const char *label;              // menu text
    const char *const *names;       // value names, count of them
    int count;
    int index;
};

// A number with its menu step and range; value stays in [minimum, maximum].
struct NumberSetting {
    const char *label;
    double value;
    double step;
    double minimum;
    double maximum;
};

struct TextSetting {
    const char *label;
    int max_length;                 // characters kept, at most SETTINGS_TEXT_MAX
    char text[SETTINGS_TEXT_MAX + 1];
};

// Sets the choice whose name equals text exactly; false leaves it unchanged.
bool choice_set_by_name(ChoiceSetting *c, const char *text);
void choice_set(ChoiceSetting *c, int index);          // clamped into the list
const char *choice_name(const ChoiceSetting *c);       // "" for an empty list
// Parses text as "%f" does; false (and unchanged) when it is not a finite
// number. Otherwise the value is clamped into the range.
bool number_set_from_text(NumberSetting *n, const char *text);
void number_set(NumberSetting *n, double value);       // clamped; NaN ignored
void text_set(TextSetting *t, const char *text);       // cut to max_length
// Fill a setting's fixed fields and its value (clamped like any other).
void choice_init(ChoiceSetting *c, const char *label, const char *const *names, int count, int index);
void number_init(NumberSetting *n, const char *label, double value, double step, double minimum, double maximum);
void text_init(TextSetting *t, const char *label, int max_length, const char *text);
