#pragma once

#include <cstdint>

namespace pmx::file {

// How OpenSharedFile treats the file's existence.
enum class OpenType : uint8_t {
    OpenOrCreate = 0,  // create if missing
    CreateNew = 1,     // fail with InUseException if it exists
    OpenExisting = 2,  // fail with NotFoundException if it is missing
};

}  // namespace pmx::file
