/*
 * Turns path strings into library path objects, works on them and hands plain strings back.
 * Sanitize, Join, Append, Absolute and Parent pass their input through Sanitized first, while Leaf
 * and Extension parse it as it is. Resolved uses std::filesystem instead, where an error code
 * keeps a failed lookup from throwing.
 */
#include "platform/Path.h"

#include <filesystem>
#include <locale>
#include <system_error>

#include <boost/filesystem.hpp>
#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>

namespace pmx {

namespace fs = boost::filesystem;

namespace {

// On POSIX a leading "//host" is a root name, and with nothing after it there is no root
// directory, so "//host" becomes "//host/".
fs::path Sanitized(const std::string& path) {
    fs::path p(path);
    if (p.has_root_name() && !p.has_root_directory()) {
        fs::path fixed = p.root_name();
        fixed += "/";
        fixed += p.relative_path();
        return fixed;
    }
    return p;
}

}  // namespace

bool Path::Initialize() {
    try {
        // The locale takes ownership of the facet, so nothing here deletes it.
        fs::path::imbue(std::locale(std::locale::classic(), new fs::detail::utf8_codecvt_facet));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string Path::Sanitize(const std::string& path) { return Sanitized(path).string(); }

std::string Path::Resolved(const std::string& path) {
    std::error_code error;
    std::filesystem::path normal = std::filesystem::weakly_canonical(path, error);
    // A folder on the way that cannot be looked at: taken as written.
    if (error) normal = std::filesystem::path(path).lexically_normal();
    // The loop below stops at one character so that "/" itself survives.
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string Path::MakeRelative(const std::string& path) {
    const auto first = path.find_first_not_of('/');
    return first == std::string::npos ? std::string() : path.substr(first);
}

std::string Path::Join(const std::string& root, const std::string& relative) {
    // fs::absolute ignores its base when the first argument is already absolute, so the leading
    // slashes must go first: "/data" and "/a/b" give "/data/a/b".
    return fs::absolute(Sanitized(MakeRelative(relative)), fs::absolute(Sanitized(root))).string();
}

std::string Path::Append(const std::string& a, const std::string& b) {
    return (Sanitized(a) / Sanitized(b)).string();
}

std::string Path::Absolute(const std::string& path) {
    return fs::absolute(Sanitized(path)).string();
}

std::string Path::Parent(const std::string& path) { return Sanitized(path).parent_path().string(); }

std::string Path::Leaf(const std::string& path) { return fs::path(path).filename().string(); }

std::string Path::Extension(const std::string& path) { return fs::path(path).extension().string(); }

}  // namespace pmx
