// How this computer shows itself to receivers, and the order of names in the device lists.

#include "core/netout/network_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/netout/name_order.h"

namespace ondrel::test {
namespace {

TEST(NetworkSenderName, AsciiWithTheProductName) {
    struct Row {
        std::optional<std::string> computer;
        std::string name;
    };
    for (const Row& row : std::vector<Row>{
             {"Dana\u2019s Caf\u00e9 Mac", "Dana's Caf Mac (Ondrel)"},
             {"\u201CStudio\u201D", "\"Studio\" (Ondrel)"},
             {"  Desk  ", "Desk (Ondrel)"},
             {"\u05de\u05d7\u05e9\u05d1", "Ondrel"},
             {std::nullopt, "Ondrel"},
             {"Bad\xFF\xC3 Mac\t", "Bad Mac (Ondrel)"},  // broken bytes and controls go
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(networkSenderName(row.computer), row.name);
    }
}

TEST(NameOrder, CaseDoesNotSeparateNamesAndBrokenTextStillSorts) {
    std::vector<std::string> names = {"banana", "apple TV", "Apple", "Zed\xFF", "\xC3"};
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return compareNamesForList(a, b) < 0; });
    const std::vector<std::string> start(names.begin(), names.begin() + 3);
    EXPECT_EQ(start, (std::vector<std::string>{"Apple", "apple TV", "banana"}));
    EXPECT_EQ(compareNamesForList("\u00c9cole", "\u00e9cole"), 0);
}

}  // namespace
}  // namespace ondrel::test
