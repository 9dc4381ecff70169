#pragma once
// The pure checks and documents of the guest server's HTTP side: which requests may be
// served at all (Host and Origin), which page file a path names and its content type,
// and the status and party documents a guest's page asks for. No state; any thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guestroster/guest_roster.h"

namespace ondrel {

struct GuestPages {
    // Only requests addressed to a literal IPv4 address (never loopback unless asked), and,
    // when the browser names the page that made the request, only from the server's own
    // pages. This keeps pages of other sites and DNS-rebinding tricks out.
    static bool isAllowed(std::optional<std::string_view> host,
                          std::optional<std::string_view> origin, bool loopback);

    // The page file a request path names ("/" and "/join" name "index.html"); only plain
    // names directly in the page folder, never hidden files or anything outside it.
    static std::optional<std::string> file(std::string_view path);

    // The Content-Type of a page file, by its extension (case-sensitive).
    static std::string_view contentType(std::string_view name);

    // {"count":N,"guests":[{"name":...,"you":...},...]}: sorted keys, no white space,
    // slashes unescaped, always valid UTF-8.
    static std::string partyJSON(const std::vector<GuestRoster::Member>& members);
    static constexpr std::string_view emptyParty = R"({"count":0,"guests":[]})";

    // {"state":"open"} and the like.
    static std::string statusJSON(GuestRoster::Status status);

    // Page files are small; anything bigger is not served.
    static constexpr std::size_t maxFileBytes = 16 * 1024 * 1024;

    // The whole content of `name` in `root` when it is a regular file that can be read,
    // opened without following a symbolic link; none otherwise.
    static std::optional<std::string> readFile(const std::filesystem::path& root,
                                               std::string_view name,
                                               std::size_t maxBytes = maxFileBytes);
};

}  // namespace ondrel
