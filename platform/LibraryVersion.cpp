#include "platform/LibraryVersion.h"

namespace pmx {

std::string LibraryVersion() { return PMX_VERSION; }

}  // namespace pmx
