#pragma once

#include <string>

namespace pmx {

// The engine's version text ("1.3.5.4"): in the User-Agent, analytics records ("pmxv") and the
// service's start-up log entry.
std::string LibraryVersion();

}  // namespace pmx
