// The `ondrel` executable.
#include <cstdio>
#include <string_view>

#include "app/shell/app_shell.h"

#ifndef ONDREL_VERSION_TEXT
#define ONDREL_VERSION_TEXT ""
#endif

int main(int argc, char** argv) {
    // Another copy reads this before it offers to replace this one.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("Ondrel %s\n", ONDREL_VERSION_TEXT);
        return 0;
    }
    return ondrel::runOndrel(argc, argv);
}
