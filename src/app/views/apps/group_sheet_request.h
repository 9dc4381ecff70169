#pragma once
// Which group sheet to show: a new group, or the group with this id. Its identity is "new" or
// the group id, so a sheet made for one request is never reused for another.

#include <optional>
#include <string>

namespace ondrel {

struct GroupSheetRequest {
    std::optional<std::string> editGroupID;  // none: a new group

    static GroupSheetRequest makeNew() { return {}; }
    static GroupSheetRequest edit(std::string groupID) { return {std::move(groupID)}; }
    std::string id() const { return editGroupID.value_or("new"); }
    bool operator==(const GroupSheetRequest&) const = default;
};

}  // namespace ondrel
