#pragma once

#include <string>

namespace pmx {

// The engine's version text ("1.3.5.4"), sent with every analytics record as "pmxv".
std::string LibraryVersion();

}  // namespace pmx
