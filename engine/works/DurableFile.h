#pragma once

#include <string>

namespace pmx {

// The engine's small records beside its transfer records, replaced so that a crash leaves the
// old text or the new one, never a part: a temporary file beside it, synced, renamed over it,
// and the folder synced.
class DurableFile {
public:
    // Replaces the file at `path` (its folder must exist) with `text`. Throws std::runtime_error
    // "cannot write the <what> '<path>': <reason>" when it cannot.
    static void Replace(const std::string& path, const std::string& text, const std::string& what);
};

}  // namespace pmx
