#include "file/posix/SigBusHandler.h"

#include <cstring>
#include <new>

#include "file/posix/SigBusHandlerSeed.h"

namespace pmx::file::posix {

SigBusHandler::SigBusHandler() {
    const SigBusHandlerSeed* seed = SigBusHandlerSeed::Current();
    if (!seed) throw std::bad_alloc();
    key_ = seed->Key();
    std::memset(&jumpBuffer_, 0, sizeof jumpBuffer_);
}

void SigBusHandler::Arm() {
    outer_ = pthread_getspecific(key_);
    if (pthread_setspecific(key_, &jumpBuffer_) != 0) throw std::bad_alloc();
}

void SigBusHandler::Disarm() { pthread_setspecific(key_, outer_); }

}  // namespace pmx::file::posix
