#pragma once
// A test whose tool, daemon or privilege is missing: skipped on a developer's machine, failed
// in CI (CI=true), where every test is meant to run.
//
//   if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace ondrel::testkit {

inline bool runningInCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace ondrel::testkit

// Returns from the calling void function (a SetUp or a test body).
#define SKIP_OR_FAIL_WITHOUT(what)                                          \
    do {                                                                    \
        if (::ondrel::testkit::runningInCi()) {                             \
            GTEST_FAIL() << "missing in CI, where it must run: " << (what); \
        } else {                                                            \
            GTEST_SKIP() << (what);                                         \
        }                                                                   \
    } while (false)
