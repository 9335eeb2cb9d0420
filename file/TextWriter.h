#pragma once

#include <string>

namespace pmx::file {

class SharedFile;

// Writes text into a shared file. Stateless.
class TextWriter {
public:
    // One write of the whole text at the window's first byte; true when every byte was
    // written, false on a short write or any failure.
    static bool WriteStringToFile(SharedFile& file, const std::string& text);
};

}  // namespace pmx::file
