#pragma once

#include <map>
#include <string>
#include <vector>

namespace pmx::updater {

// What an application bundle holds: every regular file (with its SHA-256 and whether its owner
// may execute it) and every symbolic link (with its target), by path relative to the bundle's
// folder, "/"-separated. Folders are implied by what they hold. Its text form is what a bundle
// signature covers; it names every path with percent escapes, so any byte of a name survives.
// A plain value; failures are SignatureException.
class BundleListing {
public:
    enum class Kind { File, Executable, Link };
    struct Entry {
        Kind kind = Kind::File;
        // The SHA-256 in lower-case hexadecimal for files, the link's target for links.
        std::string value;
        bool operator==(const Entry& other) const {
            return kind == other.kind && value == other.value;
        }
    };
    using Entries = std::map<std::string, Entry>;

    // Where a signed bundle keeps its listing and the listing's signature.
    static constexpr char kListingPath[] = "Contents/_CodeSignature/CodeResources";
    static constexpr char kSignaturePath[] = "Contents/_CodeSignature/CodeResources.sig";

    // Reads the bundle on disk without following any link: everything but the two signature
    // files and the folder `exemptFolder` (relative to the bundle; empty for none). A bundle that
    // is not a real folder, a link whose target leaves the bundle, a link that leads into
    // `exemptFolder` (directly or through other links) or stands on the way to it, or anything
    // other than files, folders and links fail.
    static BundleListing Scan(const std::string& bundlePath, const std::string& exemptFolder = {});
    // The text form back; a malformed text fails.
    static BundleListing Parse(const std::string& text);
    std::string Text() const;

    const Entries& GetEntries() const { return entries_; }
    // Null when `path` is not listed.
    const Entry* Find(const std::string& path) const;
    // This listing without anything below `folder` (empty: unchanged).
    BundleListing Without(const std::string& folder) const;
    // The first way in which `actual` differs from this listing, as one line; empty when equal.
    std::string Difference(const BundleListing& actual) const;

    // True when a link at `linkPath` (relative to the bundle) to `target` resolves inside the
    // bundle whatever other links it passes through: the target is relative and its ".." parts,
    // if any, all come first and climb no higher than the bundle's folder.
    static bool LinkStaysInside(const std::string& linkPath, const std::string& target);
    // The parts of a relative "/"-separated path without empty and "." parts; empty when the
    // path is empty or absolute or has a ".." part: the form every name inside a bundle takes.
    static std::vector<std::string> SafeParts(const std::string& path);
    // parts[from...] joined with "/".
    static std::string JoinParts(const std::vector<std::string>& parts, std::size_t from = 0);
    // `path` made printable for a message: control characters, spaces and "%" as %XX.
    static std::string Escape(const std::string& path);

private:
    Entries entries_;
};

}  // namespace pmx::updater
