#pragma once
// The now-playing record the Cast senders carry: title, artist, album, item id and an
// optional artwork file. It is the record every network sender shares; the Sendspin stream
// already has it, so the Cast senders take it from there.

#include "core/guests/sendspin_stream.h"

namespace ondrel {

using CastTrackMetadata = SendspinStream::Metadata;

}  // namespace ondrel
