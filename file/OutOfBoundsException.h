#pragma once

#include "file/Exception.h"

namespace pmx::file {

// An access outside the byte window an object was given; nothing was touched.
class OutOfBoundsException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace pmx::file
