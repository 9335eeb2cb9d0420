/*
 * Joins a fixed prefix and LibraryVersion() anew on each call.
 */
#include "http/UserAgent.h"

#include "platform/LibraryVersion.h"

namespace pmx::http {

std::string UserAgent() {
    return std::string("Corvane Pellumax TransferService ") + LibraryVersion();
}

}  // namespace pmx::http
