/*
 * Wraps the standard recursive iterator and turns its error codes into file exceptions when
 * opening or advancing. Check End before reading an entry, and call Skip before the ++ that would
 * descend.
 */
#include "file/DirectoryIterator.h"

#include <system_error>

#include "file/Filesystem.h"
#include "file/InaccessibleException.h"
#include "file/UnknownException.h"
#include "platform/Path.h"

namespace pmx::file {

DirectoryIterator::DirectoryIterator(const std::string& path) : path_(Path::Absolute(path)) {
    std::error_code error;
    iterator_ = std::filesystem::recursive_directory_iterator(path_, error);
    if (error) {
        Filesystem::ProcessErrorCode(error);
        // Reached when ProcessErrorCode returns without throwing, so a failed open never yields a
        // usable object.
        throw UnknownException();
    }
}

bool DirectoryIterator::End() const {
    return iterator_ == std::filesystem::recursive_directory_iterator();
}

std::string DirectoryIterator::operator*() const { return iterator_->path().string(); }

DirectoryIterator& DirectoryIterator::operator++() {
    std::error_code error;
    iterator_.increment(error);
    if (error) throw InaccessibleException();
    return *this;
}

bool DirectoryIterator::IsDirectory() const {
    std::error_code error;
    // A failed status query counts as false instead of throwing, as in the two queries below.
    return iterator_->is_directory(error);
}

bool DirectoryIterator::IsRegularFile() const {
    std::error_code error;
    return iterator_->is_regular_file(error);
}

bool DirectoryIterator::IsSymlink() const {
    std::error_code error;
    return iterator_->is_symlink(error);
}

void DirectoryIterator::Skip() { iterator_.disable_recursion_pending(); }

}  // namespace pmx::file
