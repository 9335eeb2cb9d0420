#pragma once

#include "file/Exception.h"

namespace pmx::file {

// Access to the path is denied, or a platform query about it could not be answered.
class InaccessibleException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace pmx::file
