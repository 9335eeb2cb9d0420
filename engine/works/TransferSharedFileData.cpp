/*
 * Holds the path, size and open handle of one destination file, so that works given the same
 * object see the same handle.
 */
#include "engine/works/TransferSharedFileData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "file/SharedFile.h"

namespace pmx {

std::shared_ptr<TransferSharedFileData> TransferSharedFileData::Create(const std::string& filePath,
                                                                       uint64_t fileSize) {
    return std::make_shared<TransferSharedFileData>(filePath, fileSize);
}

// Inside the initializers `filePath` means the parameter, which is moved into the const member of
// the same name.
TransferSharedFileData::TransferSharedFileData(std::string filePath, uint64_t fileSize)
    : filePath(std::move(filePath)), fileSize(fileSize) {}

TransferSharedFileData::~TransferSharedFileData() = default;

void TransferSharedFileData::Describe(boost::property_tree::ptree& tree) const {
    tree.put("filePath", filePath);
    tree.put("fileSize", fileSize);
}

}  // namespace pmx
