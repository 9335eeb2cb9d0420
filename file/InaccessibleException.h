#pragma once

#include "file/Exception.h"

namespace pmx::file {

// Access to the path is denied, or a platform query about it could not be answered.
class InaccessibleException : public Exception {};

}  // namespace pmx::file
