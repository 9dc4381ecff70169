#pragma once
// Painting on a thread of Qt's pool while the caller waits. Qt's raster engine hands the spans of
// each fill or stroke, a few hundred at a time, to that pool and waits for them; for the stage's
// many long thin lines and small shapes the handing over costs as much as the drawing. On a
// thread of the pool itself the engine draws at once. The caller waits meanwhile, so everything
// is still painted one thing at a time, with no other thread touching what is painted.

#include <functional>

namespace ondrel {

// Runs `paint` on a thread of Qt's pool and waits for it; runs it here when this is a thread of
// that pool already or there is no pool (the process ending).
void paintOnPoolThread(const std::function<void()>& paint);

}  // namespace ondrel
