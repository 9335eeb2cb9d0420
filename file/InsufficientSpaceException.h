#pragma once

#include "file/Exception.h"

namespace pmx::file {

// The volume, a quota or a size limit leaves no room for the data.
class InsufficientSpaceException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace pmx::file
