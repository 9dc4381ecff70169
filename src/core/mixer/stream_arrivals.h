#pragma once
// Which streams of the catalogue are new since it last looked, or play into another sink than
// they did: those the mixer gives their application's gain at once, before the model hears of
// them.
//
// Thread: confined to the catalogue's queue.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/mixer/app_catalog.h"

namespace ondrel {

class StreamArrivals {
  public:
    // Each stream (object, application id) that arrived or moved since the last call; the
    // first call names every stream.
    std::vector<std::pair<uint32_t, std::string>> take(const std::vector<AppSource>& sources);

  private:
    std::map<uint32_t, uint32_t> devices_;  // stream -> the sink it played into
};

}  // namespace ondrel
