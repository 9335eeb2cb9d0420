#pragma once

#include "file/Exception.h"

namespace pmx::file {

// A failure of the platform that none of the other file exceptions describes.
class UnknownException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace pmx::file
