#include "file/TextReader.h"

#include "file/SharedFile.h"

namespace pmx::file {

bool TextReader::ReadToStringstream(SharedFile& file, std::stringstream& stream) {
    try {
        SharedFile::ReadBuffer piece;
        std::size_t count;
        do {
            count = file.Read(piece, piece.size());
            stream.write(reinterpret_cast<const char*>(piece.data()),
                         static_cast<std::streamsize>(count));
        } while (count == piece.size());
        return stream.good();
    } catch (...) {
        return false;
    }
}

}  // namespace pmx::file
