#include "core/system/localized_text.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

std::string shout(std::string_view english, std::string_view) {
    if (english == "%@ and %@") return "%@ AND %@";
    return "[" + std::string(english) + "]";
}

TEST(LocalizedText, SubstitutesOnceAndNeverRescans) {
    EXPECT_EQ(substitute("%@ won’t play", {"A %@ B"}), "A %@ B won’t play");
    EXPECT_EQ(substitute("%@ and %lld more", {"X", "2"}), "X and 2 more");
    EXPECT_EQ(substitute("100%% of %@", {"it"}), "100% of it");
    EXPECT_EQ(substitute("%@ %@", {"only"}), "only ");
    EXPECT_EQ(substitute("50%d", {}), "50%d");
}

TEST(LocalizedText, IsolatesAndLists) {
    EXPECT_EQ(isolated("Kitchen"), "\u2068Kitchen\u2069");
    EXPECT_EQ(andList({}), "");
    EXPECT_EQ(andList({"A"}), "A");
    EXPECT_EQ(andList({"A", "B", "C"}), "A and B and C");
    setTranslator(&shout);
    EXPECT_EQ(tr("Outputs"), "[Outputs]");
    EXPECT_EQ(andList({"A", "B", "C"}), "A AND B AND C");
    setTranslator(nullptr);
    EXPECT_EQ(tr("Outputs"), "Outputs");
}

}  // namespace
}  // namespace ondrel
