#pragma once

#include "file/Exception.h"

namespace pmx::file {

// The path, or a folder on its way, does not exist.
class NotFoundException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace pmx::file
