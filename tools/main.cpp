/*
 * Sets up the modules, then hands the command line to the tool.
 */
#include "core/modules.h"
#include "tool.h"

int main(int argc, char **argv) {
    modules_install();
    return tool_main(argc, argv);
}
