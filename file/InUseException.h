#pragma once

#include "file/Exception.h"

namespace pmx::file {

// The path exists already or is busy (open, executing, a non-empty folder).
class InUseException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace pmx::file
