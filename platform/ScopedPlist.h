#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <plist/plist.h>

namespace pmx {

// Sole owner of one libplist node and so of its whole subtree: frees it when destroyed. Holds
// null when parsing or creation failed. Movable, not copyable. A node is a plain data tree:
// concurrent reads are safe, a write needs exclusive access.
class ScopedPlist {
public:
    // Property lists larger than this are refused unread: a bundle's lists are a few kilobytes.
    static constexpr std::size_t kMaxFileSize = 16u << 20;

    ScopedPlist() = default;
    // Takes over `node` (which may be null).
    explicit ScopedPlist(plist_t node) : node_(node) {}

    // Parses an XML or a binary property list; null when the data does not parse.
    static ScopedPlist FromMemory(const std::string& data);
    // Reads an XML or a binary property list file; null when the file is missing, not a
    // regular file, unreadable, larger than kMaxFileSize or does not parse.
    static ScopedPlist FromFile(const std::string& path);

    // The node, still owned by this object; null when there is none.
    plist_t Get() const { return node_.get(); }
    // Gives up ownership: the caller frees the node.
    plist_t Release() { return node_.release(); }
    explicit operator bool() const { return node_ != nullptr; }

private:
    struct Free {
        void operator()(void* node) const { plist_free(node); }
    };
    std::unique_ptr<void, Free> node_;
};

}  // namespace pmx
