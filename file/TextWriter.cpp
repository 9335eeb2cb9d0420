/*
 * Writes a string at the window's start in a single call, turning exceptions and short counts into
 * false.
 */
#include "file/TextWriter.h"

#include "file/SharedFile.h"

namespace pmx::file {

bool TextWriter::WriteStringToFile(SharedFile& file, const std::string& text) {
    try {
        return file.Write(file.GetLowerBound(), text.data(), text.size()) == text.size();
    } catch (...) {
        return false;
    }
}

}  // namespace pmx::file
