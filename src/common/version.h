// The program's version, shown by the menus, "--help" and "--version". The
// build reads QV_VERSION from here for the packages, so it is the one place
// the number is written.
#pragma once

#define QV_VERSION "0.9.0"
#define QV_VERSION_TEXT "Quorvin 0.9"
