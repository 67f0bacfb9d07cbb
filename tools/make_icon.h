// The desktop icon: quorvin.svg and quorvin-SIZE.png for each size below,
// written into a folder.
#pragma once

#include <cstddef>

enum { ICON_SIZE_COUNT = 8 };
extern const int k_icon_sizes[ICON_SIZE_COUNT];

bool make_icons(const char *dir, char *error, size_t error_size);
