#pragma once

#include <sstream>

namespace pmx::file {

class SharedFile;

// Reads the rest of a shared file as text. Stateless.
class TextReader {
public:
    // Appends everything from the file's position to its end (or its window's end) to
    // `stream`; false on any failure or when the stream ends up in a failed state.
    static bool ReadToStringstream(SharedFile& file, std::stringstream& stream);
};

}  // namespace pmx::file
