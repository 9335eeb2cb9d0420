#pragma once

#include <string>

namespace pmx {

// Path helpers over UTF-8 strings. Pure functions of their arguments and the current
// directory; safe from any thread.
class Path {
public:
    // Prepares the path library's UTF-8 conversion; call once at program start.
    static bool Initialize();

    // A path with a root name but no root directory gets "/" after the root name.
    static std::string Sanitize(const std::string& path);
    // The path with every leading "/" removed.
    static std::string MakeRelative(const std::string& path);
    // root/relative, where a leading "/" of `relative` does not escape `root`; the result is
    // absolute against the current directory when `root` is relative.
    static std::string Join(const std::string& root, const std::string& relative);
    // a/b with one separator.
    static std::string Append(const std::string& a, const std::string& b);
    static std::string Absolute(const std::string& path);
    // The absolute form that names one folder or file however it is spelled: no ".", "..",
    // repeated or trailing separators, and links resolved as far as the path exists.
    static std::string Resolved(const std::string& path);
    static std::string Parent(const std::string& path);
    static std::string Leaf(const std::string& path);
    // The last component's extension with its dot (".sh"), or empty.
    static std::string Extension(const std::string& path);
};

}  // namespace pmx
