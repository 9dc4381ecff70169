#include "core/airplay/airplay_metadata.h"

namespace ondrel {

std::string onePipeLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            line.push_back(' ');
        } else if (c != '\0') {
            line.push_back(c);
        }
    }
    return line;
}

std::string AirPlayMetadata::pipeLines() const {
    std::string text;
    text += "TITLE=" + onePipeLine(title) + "\n";
    text += "ARTIST=" + onePipeLine(artist) + "\n";
    text += "ALBUM=" + onePipeLine(album) + "\n";
    if (!itemID.empty()) text += "ITEMID=" + onePipeLine(itemID) + "\n";
    text += "ARTWORKFILE=";
    if (artworkFile &&
        artworkFile->find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos) {
        text += *artworkFile;
    }
    text += "\n";
    text += "ACTION=SENDMETA\n";
    return text;
}

}  // namespace ondrel
