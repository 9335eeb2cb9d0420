#pragma once

#include "file/Exception.h"

namespace pmx::file {

// Mapped bytes are not backed by the file (beyond its end, or truncated under the map).
class InvalidMapException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace pmx::file
