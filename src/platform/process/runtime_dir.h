#pragma once
// The private per-user folder for runtime files (named pipes): $XDG_RUNTIME_DIR/ondrel, or
// /tmp/ondrel-<uid> where there is no runtime folder.

#include <filesystem>

namespace ondrel {

// Creates the folder when missing (mode 0700) and checks that it is a real folder (not a
// symbolic link) owned by this user, closing it to others when it is not. Throws
// ProcessError when no such folder can be had (for instance another user made it first).
std::filesystem::path privateRuntimeDir();

// The same checks for a given folder.
void ensurePrivateFolder(const std::filesystem::path& folder);

}  // namespace ondrel
