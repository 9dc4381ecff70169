#pragma once
// Counts every operator new made by the test executable, so a test can prove a steady frame
// allocates nothing.

namespace ondrel::testkit {
long allocationCount();
}
