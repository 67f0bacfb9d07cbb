// The program's version text, shown by the menus and "--help".
#pragma once

#define QV_VERSION_TEXT "Quorvin 0.9"
