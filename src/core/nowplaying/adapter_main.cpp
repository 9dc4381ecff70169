// The `ondrel-nowplaying` executable: the now-playing adapter over MPRIS.
#include <string>
#include <vector>

#include "core/nowplaying/mpris_adapter.h"

int main(int argc, char** argv) {
    return ondrel::MprisAdapter::main(std::vector<std::string>(argv + 1, argv + argc));
}
