#include <gtest/gtest.h>

#include "platform/defaults/defaults.h"
#include "stagekit/app_language.h"

namespace ondrel {
namespace {

using namespace AppLanguages;

TEST(AppLanguage, StoredOverride) {
    struct Case {
        std::optional<DefaultsValue> stored;
        AppLanguage read;
    };
    for (const Case& c : {
             Case{std::nullopt, AppLanguage::automatic},
             Case{"he", AppLanguage::hebrew},
             Case{"he-IL", AppLanguage::hebrew},
             Case{"en-GB", AppLanguage::english},
             Case{"fr", AppLanguage::automatic},
             Case{"", AppLanguage::automatic},
             Case{"HE", AppLanguage::automatic},  // case-sensitive
             Case{DefaultsValue::array({"he"}), AppLanguage::automatic},
             Case{42, AppLanguage::automatic},
         }) {
        MemoryDefaults defaults;
        if (c.stored) defaults.set(defaultsKey, *c.stored);
        EXPECT_EQ(chosen(defaults), c.read) << (c.stored ? c.stored->dump() : "absent");
    }
}

TEST(AppLanguage, OnlyTheStandardDomainIsAnOverride) {
    MemoryDefaults defaults;
    defaults.setArgument(defaultsKey, "he");
    EXPECT_EQ(chosen(defaults), AppLanguage::automatic);
}

TEST(AppLanguage, WritingAutomaticRemovesTheKey) {
    MemoryDefaults defaults;
    setChosen(defaults, AppLanguage::hebrew);
    EXPECT_EQ(defaults.string(defaultsKey), "he");
    setChosen(defaults, AppLanguage::english);
    EXPECT_EQ(defaults.string(defaultsKey), "en");
    setChosen(defaults, AppLanguage::automatic);
    EXPECT_FALSE(defaults.persistentObject(defaultsKey).has_value());
    EXPECT_EQ(chosen(defaults), AppLanguage::automatic);
}

TEST(AppLanguage, AtLaunchKeepsTheFirstRead) {
    MemoryDefaults defaults;
    setChosen(defaults, AppLanguage::english);
    EXPECT_EQ(atLaunch(defaults), AppLanguage::english);
    setChosen(defaults, AppLanguage::hebrew);
    EXPECT_EQ(atLaunch(defaults), AppLanguage::english);
    EXPECT_EQ(chosen(defaults), AppLanguage::hebrew);
}

TEST(AppLanguage, LocalisationAndDirection) {
    struct Case {
        AppLanguage override;
        QStringList ui;
        QString localisation;
        bool rtl;
    };
    for (const Case& c : {
             Case{AppLanguage::automatic, {"he-IL", "en-US"}, "he", true},
             Case{AppLanguage::automatic, {"fr-FR", "en-GB", "he"}, "en", false},
             Case{AppLanguage::automatic, {"fr-FR", "de"}, "en", false},
             Case{AppLanguage::automatic, {}, "en", false},
             Case{AppLanguage::english, {"he-IL"}, "en", false},
             Case{AppLanguage::hebrew, {"en-US"}, "he", true},
         }) {
        EXPECT_EQ(localisation(c.override, c.ui), c.localisation) << c.ui.join(',').toStdString();
        EXPECT_EQ(readsRightToLeft(localisation(c.override, c.ui)), c.rtl);
    }
}

TEST(AppLanguage, RawValuesAndNames) {
    for (AppLanguage language : allCases) EXPECT_EQ(fromRawValue(rawValue(language)), language);
    EXPECT_EQ(fromRawValue("english"), std::nullopt);
    EXPECT_EQ(name(AppLanguage::hebrew), QString::fromUtf8("עברית"));
    EXPECT_EQ(name(AppLanguage::automatic), "Automatic");
}

}  // namespace
}  // namespace ondrel
