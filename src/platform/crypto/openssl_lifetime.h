#pragma once
// OpenSSL's state is kept for the life of the process instead of being cleaned up at exit.

namespace ondrel::crypto {

// Asks OpenSSL not to clean up at exit. Its clean-up deletes the keys of each thread's own state
// (the error queue, the random generators) while worker threads may still be ending, and a
// thread that ends after it can no longer free that state. Must come before any other OpenSSL
// call to take effect, so each module over OpenSSL calls it as the program starts; later calls
// do nothing.
bool keepOpenSslForTheProcess();

}  // namespace ondrel::crypto
