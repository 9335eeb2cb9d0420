#pragma once

#include <cstdint>

namespace pmx::file {

// How OpenSharedFile treats the file's existence.
enum class OpenType : uint8_t {
    OpenOrCreate = 0,  // create if missing
    CreateNew = 1,     // fail with InUseException if it exists
    OpenExisting = 2,  // fail with NotFoundException if it is missing
    // As OpenExisting, for reading only: writes and size or mode changes fail, maps are
    // read-only, so files the user may only read can still be checked.
    OpenExistingReadOnly = 3,
};

}  // namespace pmx::file
