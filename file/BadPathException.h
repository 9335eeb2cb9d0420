#pragma once

#include "file/Exception.h"

namespace pmx::file {

// The path cannot name what the operation needs (not a folder, a folder, too long, invalid).
class BadPathException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace pmx::file
