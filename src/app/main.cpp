// The `ondrel` executable.
#include <cstdio>
#include <string_view>

#include "app/shell/app_shell.h"

#ifndef ONDREL_VERSION_TEXT
#define ONDREL_VERSION_TEXT ""
#endif

namespace {

constexpr const char* kUsage =
    "Usage: ondrel [--version | --help]\n"
    "Plays everything this computer plays through several outputs at once, in time.\n"
    "Started while it runs, Ondrel shows the running copy's window.\n"
    "\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n";

}  // namespace

int main(int argc, char** argv) {
    // Both answer before anything needs a display or a sound server. Another copy reads the
    // version before it offers to replace this one.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("Ondrel %s\n", ONDREL_VERSION_TEXT);
        return 0;
    }
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return ondrel::runOndrel(argc, argv);
}
