#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pmx::tools {

// Maps a request target to the names of a file below a served root, refusing everything that
// could leave it by its spelling: the target is percent-decoded once (so "%2e%2e" and "%2f"
// count as what they encode), and a decoded path with a "." or ".." segment, a NUL or a
// backslash is refused. Links are not looked at here: the server opens the names one at a time
// below the root without following any. Reentrant.
class ServedPath {
public:
    // The names below the root that `target` leads to (its query ignored, empty segments
    // dropped; none for the root itself), or nothing when the target is malformed or names a
    // "." or ".." segment: a bad request.
    static std::optional<std::vector<std::string>> Parts(const std::string& target);
    // The percent-decoded path of `target` without its query; nothing when an escape is broken.
    static std::optional<std::string> Decode(const std::string& target);
};

}  // namespace pmx::tools
