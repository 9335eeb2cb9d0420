/*
 * Maps a window of a file into memory and offers it as a stream with a position, as a raw pointer,
 * or as one block handed to a callback. The constructor widens the window down to a page boundary,
 * as mmap demands; Window() undoes that shift for access, while unmapping and flushing use the
 * whole mapping. Copies, ProcessAll and Fetch go through SigBusHandler, because touching a mapped
 * page whose file bytes have vanished raises a bus error. Raw pointers stay valid only as long as
 * the object lives.
 */
#include "file/posix/MemoryMappedDataImpl.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

#include "file/InaccessibleException.h"
#include "file/posix/Error.h"
#include "file/posix/SigBusHandler.h"

namespace pmx::file::posix {

namespace {

std::size_t MappingLength(uint64_t lower, uint64_t upper, uint64_t pageOffset) {
    BoundedData::CheckRangeLength(lower - pageOffset, upper);
    // With 4096-byte pages, a window from 5000 to 5099 has a page offset of 904, so the mapping
    // starts at 4096 and is 5099 - 4096 + 1 = 1004 bytes long: 904 in front of the window and its
    // own 100.
    const uint64_t length = upper - (lower - pageOffset) + 1;
    if (length > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
    return static_cast<std::size_t>(length);
}

struct ProcessState {
    MemoryMappedData::ByteStep step;
    const uint8_t* bytes;
    uint64_t length;
    void* state;
};

// Adapts a ByteStep to the single-pointer form that SigBusHandler::Run is given. Being noexcept,
// it ends the program if the step lets an exception out.
void ProcessStep(void* state) noexcept {
    const auto* process = static_cast<const ProcessState*>(state);
    process->step(process->bytes, process->length, process->state);
}

struct FetchState {
    // volatile forces the reads to happen; otherwise the compiler could drop them, as the result
    // is known to be 0.
    const volatile uint8_t* window;
    uint64_t length;
    uint64_t pageSize;
    uint8_t result;
};

// Reads one byte of every page; ANDed into a value that starts at 0, so it stays 0.
void FetchStep(void* state) noexcept {
    auto* fetch = static_cast<FetchState*>(state);
    uint8_t value = 0;
    for (uint64_t offset = 0; offset < fetch->length; offset += fetch->pageSize) {
        value &= fetch->window[offset];
    }
    fetch->result = value;
}

}  // namespace

uint64_t MemoryMappedDataImpl::PageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    if (size < 1) Error::ThrowLastError();
    return static_cast<uint64_t>(size);
}

// pageOffset_ must stay declared before mappingLength_, which is computed from it. A throw from
// this body skips the destructor, so munmap runs only for a mapping that was made.
MemoryMappedDataImpl::MemoryMappedDataImpl(int descriptor, uint64_t lower, uint64_t upper,
                                           bool writable)
    : MemoryMappedData(lower, upper),
      pageOffset_(lower % PageSize()),
      mappingLength_((CheckRange(lower, upper), MappingLength(lower, upper, pageOffset_))),
      writable_(writable) {
    const uint64_t start = lower - pageOffset_;
    if (start > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        Error::ThrowError(EOVERFLOW);
    }
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* mapping = mmap(nullptr, mappingLength_, protection, MAP_SHARED, descriptor,
                         static_cast<off_t>(start));
    if (mapping == MAP_FAILED) Error::ThrowLastError();
    base_ = static_cast<uint8_t*>(mapping);
}

MemoryMappedDataImpl::~MemoryMappedDataImpl() { munmap(base_, mappingLength_); }

uint64_t MemoryMappedDataImpl::GetPointer() const { return GetLowerBound() + position_; }

void MemoryMappedDataImpl::SetPointer(uint64_t pos) {
    CheckBounds(pos, pos);
    // Kept relative to the window: with a lower bound of 5000, pos 5010 is stored as 10.
    position_ = pos - GetLowerBound();
}

const uint8_t* MemoryMappedDataImpl::Read(std::size_t length) {
    if (length == 0) return nullptr;
    const uint64_t first = GetLowerBound() + position_;
    CheckRange(first, first + length - 1);
    const uint8_t* bytes = Window() + position_;
    position_ += length;
    return bytes;
}

std::size_t MemoryMappedDataImpl::Read(ReadBuffer& buffer, std::size_t length) {
    const std::size_t n = std::min(length, kReadSize);
    // The other Read checks the range and advances the position; its null result stands for a
    // length of 0.
    const uint8_t* bytes = Read(n);
    if (!bytes) return 0;
    SigBusHandler::Copy(buffer.data(), bytes, n);
    return n;
}

std::size_t MemoryMappedDataImpl::Write(const void* data, std::size_t length) {
    if (length == 0) return 0;
    if (!writable_) throw InaccessibleException();  // the page would fault, not the bus
    const uint64_t first = GetLowerBound() + position_;
    CheckRange(first, first + length - 1);
    uint8_t* target = Window() + position_;
    SigBusHandler::Copy(target, data, length);
    // Moved only after the copy, so if that throws the position still marks the start of the
    // failed write.
    position_ += length;
    return length;
}

const uint8_t* MemoryMappedDataImpl::ReadAll() { return Window(); }

void MemoryMappedDataImpl::ProcessAll(ByteStep step, void* state) {
    ProcessState process{step, Window(), WindowLength(), state};
    SigBusHandler::Run(ProcessStep, &process);
}

void MemoryMappedDataImpl::Fetch() {
    FetchState fetch{Window(), WindowLength(), PageSize(), 0};
    SigBusHandler::Run(FetchStep, &fetch);
    if (fetch.result != 0) {
        throw std::logic_error(
            "MemoryMapDataImpl::Fetch: actual logic error, dummy result must be zero");
    }
}

void MemoryMappedDataImpl::Flush() {
    // msync needs a page-aligned address, which base_ is and Window() often is not.
    if (msync(base_, mappingLength_, MS_SYNC) != 0) Error::ThrowLastError();
}

}  // namespace pmx::file::posix
