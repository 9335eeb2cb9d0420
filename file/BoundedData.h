#pragma once

#include <cstddef>

#include "file/ByteWindow.h"

namespace pmx::file {

// A window with a current position that writes move through: the memory maps and write caches
// of a shared file, and whatever else a bounded writer fills. What Write does across threads is
// up to each subclass.
class BoundedData : public ByteWindow {
public:
    using ByteWindow::ByteWindow;

    // Writes `length` bytes at the current position and advances it; returns the count written
    // (0 for length 0). Throws OutOfBoundsException, having written nothing, when any of the
    // bytes would fall outside the window.
    virtual std::size_t Write(const void* data, std::size_t length) = 0;
};

}  // namespace pmx::file
