/*
 * Checks inclusive byte ranges against a window's bounds, throwing before anything is accessed.
 */
#include "file/ByteWindow.h"

#include <limits>
#include <new>

#include "file/OutOfBoundsException.h"

namespace pmx::file {

void ByteWindow::CheckBounds(uint64_t first, uint64_t last) const {
    if (first > last || first < lower_ || last > upper_) throw OutOfBoundsException();
}

void ByteWindow::CheckRangeLength(uint64_t first, uint64_t last) {
    // The range 0 to 2^64 - 1 holds 2^64 bytes, a length that would wrap to 0.
    if (last < first || last - first == std::numeric_limits<uint64_t>::max()) {
        throw std::bad_alloc();
    }
}

void ByteWindow::CheckRange(uint64_t first, uint64_t last) const {
    CheckBounds(first, last);
    CheckRangeLength(first, last);
}

}  // namespace pmx::file
