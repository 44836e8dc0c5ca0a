/*
 * Drops the OpenSSL state of the calling thread, no other's.
 */
#include "platform/tlsthread.h"

#include <openssl/crypto.h>

namespace platform {

void ReleaseThreadTlsState() {
    OPENSSL_thread_stop();
}

} // namespace platform
