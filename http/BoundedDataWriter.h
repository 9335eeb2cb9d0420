#pragma once

#include <memory>

#include "http/WriteCallback.h"

namespace pmx::file {
class BoundedData;
}

namespace pmx::http {

// Writes a body into a byte window (a memory map or a write cache) and turns the window's
// failures into states: out of bounds is DataMismatch, memory exhaustion OutOfMemory, anything
// else WriteFailed. Never throws. Not thread-safe (a request calls it from one thread); shares
// ownership of the window.
class BoundedDataWriter : public WriteCallback {
public:
    explicit BoundedDataWriter(std::shared_ptr<file::BoundedData> data);

    Status Write(const unsigned char* data, unsigned long length) override;

private:
    const std::shared_ptr<file::BoundedData> data_;
};

}  // namespace pmx::http
