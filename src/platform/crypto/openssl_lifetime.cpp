#include "platform/crypto/openssl_lifetime.h"

#include <openssl/crypto.h>

namespace ondrel::crypto {

bool keepOpenSslForTheProcess() {
    static const bool kept = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    return kept;
}

}  // namespace ondrel::crypto
