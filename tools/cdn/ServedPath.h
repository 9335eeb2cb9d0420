#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pmx::tools {

// Maps a request target to a file below a served root, refusing everything that could leave
// it: the target is percent-decoded once (so "%2e%2e" and "%2f" count as what they encode), and
// a decoded path with a "." or ".." segment, a NUL or a backslash, or whose real location (after
// links) lies outside the root, is refused. Reentrant.
class ServedPath {
public:
    enum class Verdict {
        // `file` is below the root (it may not exist).
        Inside,
        // The target is malformed or names a "." or ".." segment: a bad request.
        Refused,
        // The path leads out of the root through a link, or cannot be resolved: not found.
        Outside,
    };

    // Sets `file` to the file for `target` (its query is ignored). `root` must be canonical.
    static Verdict Resolve(const std::filesystem::path& root, const std::string& target,
                           std::filesystem::path& file);
    // The percent-decoded path of `target` without its query; nothing when an escape is broken.
    static std::optional<std::string> Decode(const std::string& target);
};

}  // namespace pmx::tools
