// When closing the last window quits, when a launch keeps its window, and which links the shell
// opens.

#include "app/shell/shell_rules.h"

#include <gtest/gtest.h>

namespace ondrel::testkit {
namespace {

TEST(ShellRules, LastWindowAndLoginLaunch) {
    struct Case {
        const char* name;
        bool modelExists, showInMenuBar, tray, loginLaunch;
        bool quits, hidden;
    };
    for (const Case& c : {
             Case{"no model yet: closing quits", false, true, true, false, true, false},
             Case{"extra on and shown: stays in the tray", true, true, true, false, false, false},
             Case{"extra off: closing quits", true, false, true, false, true, false},
             Case{"extra on but no tray: counts as off", true, true, false, false, true, false},
             Case{"login launch, extra shown: only the extra", true, true, true, true, false, true},
             Case{"login launch, extra off: window stays", true, false, true, true, true, false},
             Case{"login launch, no tray: window stays", true, true, false, true, true, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShellRules::quitsWhenLastWindowCloses(c.modelExists, c.showInMenuBar, c.tray),
                  c.quits);
        EXPECT_EQ(ShellRules::startsHidden(c.loginLaunch, c.showInMenuBar, c.tray), c.hidden);
    }
}

TEST(ShellRules, LoginLaunchMarkIsReadOnceAndRemoved) {
    for (const auto& [value, expected] : {std::pair{"1", true}, std::pair{"0", false},
                                          std::pair{"", false}, std::pair{"yes", false}}) {
        SCOPED_TRACE(value);
        qputenv("ONDREL_LOGIN_LAUNCH", value);
        EXPECT_EQ(ShellRules::takeLoginLaunch(), expected);
        EXPECT_FALSE(qEnvironmentVariableIsSet("ONDREL_LOGIN_LAUNCH"));
        EXPECT_FALSE(ShellRules::takeLoginLaunch());
    }
}

TEST(ShellRules, OnlyWebAndFileLinksOpen) {
    struct Case {
        const char* url;
        bool opens;
    };
    for (const Case& c :
         {Case{"https://example.org/help", true}, Case{"http://192.168.1.20:7766/", true},
          Case{"file:///home/user/Desktop/ondrel-drift.csv", true},
          Case{"HTTPS://EXAMPLE.ORG", true}, Case{"javascript:alert(1)", false},
          Case{"smb://server/share", false}, Case{"mailto:a@b.c", false},
          Case{"x-scheme-handler:run", false}, Case{"/etc/passwd", false}, Case{"https://", false},
          Case{"", false}, Case{"file:", false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ShellRules::mayOpenURL(c.url), c.opens);
    }
}

}  // namespace
}  // namespace ondrel::testkit
