#pragma once
// The stage's accessibility: the scene is one element ("Sound stage") whose children are its
// targets, each with the label, value, hint and actions assistive technologies offer. Main
// thread.

namespace ondrel {

// Installs the factory for stage scenes (once; a later call is a no-op).
void installStageAccessibility();

}  // namespace ondrel
