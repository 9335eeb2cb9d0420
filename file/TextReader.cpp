/*
 * Copies a file's window into a string stream piece by piece, turning any exception into false;
 * pieces appended before a failure stay in the stream.
 */
#include "file/TextReader.h"

#include <cstdint>

#include "file/SharedFile.h"

namespace pmx::file {

bool TextReader::ReadToStringstream(SharedFile& file, std::stringstream& stream) {
    try {
        SharedFile::ReadBuffer piece;
        uint64_t offset = file.GetLowerBound();
        std::size_t count;
        do {
            count = file.Read(offset, piece, piece.size());
            stream.write(reinterpret_cast<const char*>(piece.data()),
                         static_cast<std::streamsize>(count));
            offset += count;
        } while (count == piece.size());
        // A full piece means more may follow, so a shorter count, 0 included, ends the loop.
        return stream.good();
    } catch (...) {
        return false;
    }
}

}  // namespace pmx::file
