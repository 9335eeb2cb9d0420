#pragma once

#include <string>

namespace pmx::http {

// The User-Agent of every request: the product name and the library version.
std::string UserAgent();

}  // namespace pmx::http
