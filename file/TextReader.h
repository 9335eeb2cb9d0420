#pragma once

#include <sstream>

namespace pmx::file {

class SharedFile;

// Reads a shared file as text. Stateless.
class TextReader {
public:
    // Appends everything from the window's first byte to the file's end (or the window's end)
    // to `stream`; false on any failure or when the stream ends up in a failed state.
    static bool ReadToStringstream(SharedFile& file, std::stringstream& stream);
};

}  // namespace pmx::file
