#include "platform/ScopedPlist.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <boost/filesystem.hpp>

namespace pmx {

ScopedPlist ScopedPlist::FromMemory(const std::string& data) {
    if (data.empty() || data.size() > kMaxFileSize) return ScopedPlist();
    plist_t node = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &node);
    return ScopedPlist(node);
}

ScopedPlist ScopedPlist::FromFile(const std::string& path) {
    // A FIFO or a device in place of the file would block or never end: only regular files
    // of a sane size are read.
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(path, error)) return ScopedPlist();
    const auto size = boost::filesystem::file_size(path, error);
    if (error || size > kMaxFileSize) return ScopedPlist();

    std::ifstream in(path, std::ios::binary);
    std::string data;
    data.reserve(static_cast<std::size_t>(size));
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return ScopedPlist();
    return FromMemory(data);
}

}  // namespace pmx
