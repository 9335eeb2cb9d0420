/*
 * Builds, reads, writes and compares lists of what a bundle holds: a SHA-256 digest for each file
 * and the target for each link, keyed by the path inside the bundle. Scan walks the folder on disk
 * and then checks the links against the exempt folder, while Parse and Text convert between a
 * listing and its line form. Difference is called on the expected listing with the one found as
 * its argument. Scanning and parsing report failure by throwing SignatureException; the path
 * helpers work on text alone and answer with an empty result or false.
 */
#include "updater/signature/BundleListing.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/trust/Sha256.h"
#include "file/posix/ScopedDescriptor.h"
#include "updater/signature/SignatureException.h"

namespace pmx::updater {
namespace {

using file::posix::ScopedDescriptor;

// Text writes this line and Parse demands it exactly, so changing it makes listings written
// earlier unreadable.
constexpr char kHeader[] = "pmx-bundle-listing 1";
constexpr std::size_t kReadBufferBytes = 1 << 16;

[[noreturn]] void Fail(const std::string& message) { throw SignatureException(message); }

// Splits at "/" and drops empty and "." parts: "a//./b/" gives "a" and "b". A ".." is kept for the
// callers to judge.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const auto slash = std::min(path.find('/', begin), path.size());
        const std::string part = path.substr(begin, slash - begin);
        if (!part.empty() && part != ".") parts.push_back(part);
        begin = slash + 1;
    }
    return parts;
}

// The slash test keeps "database" from counting as below "data". A folder is not below itself, and
// nothing is below an empty one.
bool IsBelow(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() &&
           path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string Unescape(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            plain += text[i];
            continue;
        }
        // Both digits are checked first because stoi alone would accept a sign or a blank. "%20"
        // becomes a space, while "%4" at the end of the text fails.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            Fail("malformed bundle listing: bad escape");
        }
        const int value = std::stoi(text.substr(i + 1, 2), nullptr, 16);
        plain += static_cast<char>(value);
        i += 2;
    }
    return plain;
}

// SHA-256 of the regular file `name` in `folder`, opened without following a link; `path`
// names it in messages.
std::pair<std::string, bool> HashFile(const ScopedDescriptor& folder, const std::string& name,
                                      const std::string& path) {
    const ScopedDescriptor file = folder.OpenBelow({name}, O_RDONLY);
    if (!file) Fail("cannot read " + BundleListing::Escape(path) + ": " + std::strerror(errno));
    struct stat info {};
    // Asks the open descriptor and not the name, so the answer holds for the very file that is
    // hashed, even if the name was given to another one since the folder was listed.
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Fail("not a regular file: " + BundleListing::Escape(path));
    }
    Sha256 digest;
    std::vector<char> buffer(kReadBufferBytes);
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            Fail("cannot read " + BundleListing::Escape(path) + ": " + std::strerror(errno));
        if (got == 0) break;
        digest.Update(buffer.data(), static_cast<std::size_t>(got));
    }
    // Only the owner's execute bit counts: mode 0755 makes an executable and 0644 a plain file. No
    // other permission bit enters the listing.
    return {digest.Finish(), (info.st_mode & S_IXUSR) != 0};
}

// Takes the reason from errno, so nothing that may change errno belongs between the failed call
// and this one.
[[noreturn]] void FailToRead(const std::string& path) {
    Fail("cannot read " + BundleListing::Escape(path) + ": " + std::strerror(errno));
}

// Lists `folder` (the bundle's `relative`, `root` being the bundle's path) and everything
// below it, never through a link.
void ScanFolder(const ScopedDescriptor& folder, const std::string& root,
                const std::string& relative, const std::string& exemptFolder,
                BundleListing::Entries& entries) {
    const auto where = [&](const std::string& path) {
        return path.empty() ? root : root + "/" + path;
    };
    std::vector<std::string> names;
    if (!folder.Names(names)) FailToRead(where(relative));
    for (const std::string& name : names) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        // A listing cannot hold its own digest. Only these exact paths are skipped; a file of the
        // same name in another folder is listed.
        if (path == BundleListing::kListingPath || path == BundleListing::kSignaturePath) continue;
        struct stat status {};
        if (!folder.Status(name, status)) FailToRead(where(relative));
        if (S_ISDIR(status.st_mode)) {
            // Exempt only as a real folder: a file at this path is listed as usual, and a link
            // there is refused by CheckLinksAvoid.
            if (path == exemptFolder) continue;
            const ScopedDescriptor inner = folder.FolderBelow({name});
            if (!inner) FailToRead(where(path));
            // Folders get no entry of their own, so an empty one leaves no trace in the listing.
            ScanFolder(inner, root, path, exemptFolder, entries);
        } else if (S_ISLNK(status.st_mode)) {
            const std::string target = folder.LinkTarget(name);
            if (target.empty()) FailToRead(where(path));
            if (!BundleListing::LinkStaysInside(path, target)) {
                Fail("symbolic link leaves the bundle: " + BundleListing::Escape(path));
            }
            entries[path] = {BundleListing::Kind::Link, target};
        } else if (S_ISREG(status.st_mode)) {
            const auto [digest, executable] = HashFile(folder, name, where(path));
            entries[path] = {
                executable ? BundleListing::Kind::Executable : BundleListing::Kind::File, digest};
        } else {
            Fail("neither file, folder nor link: " + BundleListing::Escape(path));
        }
    }
}

// As many links as the kernel follows in one path: a longer chain resolves to nothing.
constexpr int kMaxLinkHops = 40;

// Whether following the link at `linkPath`, through any other links of `entries`, passes
// through `folder` or below it. Names resolve as the kernel would resolve them, link by link,
// but only through links of the listing: what the bundle holds outside it is never consulted.
bool LinkReaches(const BundleListing::Entries& entries, const std::string& linkPath,
                 const std::string& folder) {
    std::vector<std::string> resolved = Components(linkPath);
    // A relative target starts from the folder that holds the link. From here `resolved` is the
    // path walked so far and `pending` the parts still to follow.
    resolved.pop_back();
    auto pending = Components(entries.at(linkPath).value);
    // The link itself is hop 1, so 39 more may follow before the walk gives up. This also ends a
    // circle such as a link "a" to "b" and "b" back to "a".
    for (int hops = 1; !pending.empty();) {
        const std::string part = pending.front();
        pending.erase(pending.begin());
        if (part == "..") {
            // Links never climb above the bundle (LinkStaysInside); this one leads nowhere.
            if (resolved.empty()) return false;
            resolved.pop_back();
            continue;
        }
        resolved.push_back(part);
        const std::string path = BundleListing::JoinParts(resolved);
        // Tested after each step and not only at the end, since a path may enter the folder and
        // climb out again through a later "..".
        if (path == folder || IsBelow(path, folder)) return true;
        const auto link = entries.find(path);
        if (link == entries.end() || link->second.kind != BundleListing::Kind::Link) continue;
        if (++hops > kMaxLinkHops) return false;
        // The link's name gives way to its target, which goes before the parts still pending. With
        // "a/l" pointing to "../b" and "c" left, the walk goes on from "a" with "..", "b", "c" and
        // ends at "b/c".
        resolved.pop_back();
        const auto target = Components(link->second.value);
        pending.insert(pending.begin(), target.begin(), target.end());
    }
    return false;
}

// The folder exempt from the signature holds unsigned data: no signed link may lead into it
// or stand on the way to it, or that data would be read under a signed name.
void CheckLinksAvoid(const BundleListing::Entries& entries, const std::string& folder) {
    if (folder.empty()) return;
    for (const auto& [path, entry] : entries) {
        if (entry.kind != BundleListing::Kind::Link) continue;
        // With "x/data" as the folder, a link at "x" would make the system look for "x/data"
        // wherever that link points.
        if (path == folder || IsBelow(folder, path)) {
            Fail("symbolic link in the way of the unsigned folder " +
                 BundleListing::Escape(folder) + ": " + BundleListing::Escape(path));
        }
        if (LinkReaches(entries, path, folder)) {
            Fail("symbolic link into the unsigned folder " + BundleListing::Escape(folder) + ": " +
                 BundleListing::Escape(path));
        }
    }
}

const char* KindName(BundleListing::Kind kind) {
    switch (kind) {
        case BundleListing::Kind::File:
            return "file";
        case BundleListing::Kind::Executable:
            return "exec";
        case BundleListing::Kind::Link:
            return "link";
    }
    return "";
}

}  // namespace

BundleListing BundleListing::Scan(const std::string& bundlePath, const std::string& exemptFolder) {
    struct stat info {};
    // lstat does not follow a final link, so a bundle path that is itself a link is refused.
    if (::lstat(bundlePath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        Fail("not a bundle folder: " + Escape(bundlePath));
    }
    const ScopedDescriptor bundle = ScopedDescriptor::OpenFolder(bundlePath);
    if (!bundle) FailToRead(bundlePath);
    BundleListing listing;
    ScanFolder(bundle, bundlePath, {}, exemptFolder, listing.entries_);
    // Has to wait for the whole scan, because following one link may lead through any other link
    // in the listing.
    CheckLinksAvoid(listing.entries_, exemptFolder);
    return listing;
}

BundleListing BundleListing::Parse(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kHeader) Fail("malformed bundle listing: header");
    BundleListing listing;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, value, path, rest;
        // Splitting at white space works because Escape codes every blank inside a value or path.
        // A line needs exactly three words; a fourth is an error.
        if (!(words >> kind >> value >> path) || (words >> rest)) {
            Fail("malformed bundle listing: line");
        }
        Entry entry;
        if (kind == "file") {
            entry.kind = Kind::File;
        } else if (kind == "exec") {
            entry.kind = Kind::Executable;
        } else if (kind == "link") {
            entry.kind = Kind::Link;
        } else {
            Fail("malformed bundle listing: kind");
        }
        entry.value = Unescape(value);
        // Compared after unescaping, so "a" and "%61" count as the same path.
        if (!listing.entries_.emplace(Unescape(path), entry).second) {
            Fail("malformed bundle listing: a path listed twice");
        }
    }
    return listing;
}

std::string BundleListing::Text() const {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [path, entry] : entries_) {
        // The word order, kind, value and path, is the one Parse reads. A link "l" to "x y"
        // becomes "link x%20y l".
        text += std::string(KindName(entry.kind)) + " " + Escape(entry.value) + " " + Escape(path) +
                "\n";
    }
    return text;
}

const BundleListing::Entry* BundleListing::Find(const std::string& path) const {
    const auto found = entries_.find(path);
    return found == entries_.end() ? nullptr : &found->second;
}

BundleListing BundleListing::Without(const std::string& folder) const {
    BundleListing listing;
    for (const auto& [path, entry] : entries_) {
        // An entry at `folder` itself stays, and an empty `folder` removes nothing.
        if (!IsBelow(path, folder)) listing.entries_.emplace(path, entry);
    }
    return listing;
}

std::string BundleListing::Difference(const BundleListing& actual) const {
    // Only the first difference is reported, and missing or changed entries come before extra
    // ones. Swapping the two listings would turn "missing" into "not signed".
    for (const auto& [path, entry] : entries_) {
        const Entry* found = actual.Find(path);
        if (!found) return "missing: " + Escape(path);
        if (!(*found == entry)) return "changed: " + Escape(path);
    }
    for (const auto& [path, entry] : actual.entries_) {
        if (!Find(path)) return "not signed: " + Escape(path);
    }
    return {};
}

std::vector<std::string> BundleListing::SafeParts(const std::string& path) {
    // An empty result stands for a refused path but also for one without parts, such as "."; a
    // caller that treats them differently has to tell them apart itself.
    if (path.empty() || path.front() == '/') return {};
    auto parts = Components(path);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return {};
    return parts;
}

std::string BundleListing::JoinParts(const std::vector<std::string>& parts, std::size_t from) {
    std::string path;
    // Starting `from` 1 turns "A.app", "x", "y" into "x/y"; a start past the last part gives an
    // empty text.
    for (std::size_t i = from; i < parts.size(); ++i) path += (path.empty() ? "" : "/") + parts[i];
    return path;
}

bool BundleListing::LinkStaysInside(const std::string& linkPath, const std::string& target) {
    if (target.empty() || target.front() == '/') return false;
    // `linkPath` needs at least one part, or the subtraction would wrap round. "x/l" has a depth
    // of 1 and may climb once.
    const std::size_t parentDepth = Components(linkPath).size() - 1;
    std::size_t climbs = 0;
    bool descended = false;
    for (const auto& part : Components(target)) {
        // A ".." after a name is refused even where the text would stay inside, as in "a/../b":
        // "a" may itself be a link, and ".." would then lead out of that link's target instead.
        if (part != "..") {
            descended = true;
        } else if (descended || ++climbs > parentDepth) {
            return false;
        }
    }
    return true;
}

std::string BundleListing::Escape(const std::string& path) {
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared as an unsigned byte, so the bytes of UTF-8 letters pass unchanged and are not
        // taken for negative values below 0x20. Coding "%" itself keeps the text reversible: "a
        // b%" becomes "a%20b%25".
        if (byte <= 0x20 || byte == 0x7F || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace pmx::updater
