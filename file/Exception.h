#pragma once

#include <exception>

namespace pmx::file {

// Base of the file layer's failures. Carries no message: the dynamic type is the information
// (callers classify by type into transfer errors). Memory exhaustion is std::bad_alloc instead.
class Exception : public std::exception {};

}  // namespace pmx::file
