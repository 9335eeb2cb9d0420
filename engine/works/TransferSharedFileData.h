#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace pmx {

namespace file {
class SharedFile;
}  // namespace file

// One destination file of a transfer, shared by its single-file work and every chunk work below
// it. The path and size come from the downloaded manifest and never change; the open file is set
// by the opening work and dropped when the file is closed.
//
// Thread-safety: the file pointer is written only by the file's own open, close and reset steps,
// which the work tree runs before and after (never during) the chunk works that read it.
class TransferSharedFileData {
public:
    static std::shared_ptr<TransferSharedFileData> Create(const std::string& filePath,
                                                          uint64_t fileSize);

    TransferSharedFileData(std::string filePath, uint64_t fileSize);
    virtual ~TransferSharedFileData();
    TransferSharedFileData(const TransferSharedFileData&) = delete;
    TransferSharedFileData& operator=(const TransferSharedFileData&) = delete;

    // "filePath" and "fileSize".
    void Describe(boost::property_tree::ptree& tree) const;

    // Relative to the destination folder.
    const std::string filePath;
    const uint64_t fileSize;
    // Empty until the file is opened; reset when it is closed.
    std::shared_ptr<file::SharedFile> file;
    // The open file was created (and reserved) by this opening, so none of its chunks is on
    // disk yet and checking them before the download would only read zeros.
    bool createdByOpen = false;
};

}  // namespace pmx
