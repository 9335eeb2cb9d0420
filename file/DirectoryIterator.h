#pragma once

#include <filesystem>
#include <string>

namespace pmx::file {

// A recursive walk of a folder, yielding absolute paths, folders before their contents.
// A plain value for one thread; symbolic links to folders are listed, not entered.
class DirectoryIterator {
public:
    // The file exceptions when the folder cannot be opened (NotFoundException when missing).
    explicit DirectoryIterator(const std::string& path);

    bool End() const;
    // The absolute path of the current entry.
    std::string operator*() const;
    // The next entry, descending into folders; InaccessibleException when that fails.
    DirectoryIterator& operator++();
    bool IsDirectory() const;
    bool IsRegularFile() const;
    // Whether the entry itself is a symbolic link (the two above look through links).
    bool IsSymlink() const;
    // Do not descend into the current folder.
    void Skip();

private:
    std::string path_;
    std::filesystem::recursive_directory_iterator iterator_;
};

}  // namespace pmx::file
