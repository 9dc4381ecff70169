// The `ondrel` executable.
#include "app/shell/app_shell.h"

int main(int argc, char** argv) {
    return ondrel::runOndrel(argc, argv);
}
