/*
 * Runs a publication in stages, each feeding the next. The options are checked and the signing key
 * is read, then the source becomes a list of SourceFile entries. The copy works through that list
 * into a staging folder and returns PackedFile records, and a rename makes the staged folder the
 * version. Only then are the documents written, with the records as input for both the manifest
 * and the signed release. Problems found along the way are raised through Fail, which ends the
 * run.
 */
#include "tools/pack/Packer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/trust/ReleaseDocument.h"
#include "engine/trust/Sha256.h"
#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustException.h"
#include "engine/trust/UtcTime.h"
#include "file/posix/ScopedDescriptor.h"
#include "tools/pack/BundleArchiveSource.h"
#include "tools/pack/FileManifestSink.h"
#include "tools/pack/GeolocationDocument.h"
#include "tools/pack/NodeListDocument.h"
#include "tools/pack/PackException.h"
#include "tools/pack/PackageDocument.h"

namespace pmx::tools {
namespace {

namespace fs = std::filesystem;
using file::posix::ScopedDescriptor;

constexpr std::size_t kCopyBufferBytes = 1 << 20;

// One file to be copied. `relative` becomes its manifest path and its place below the staging
// folder, `parts` is what the copy opens, and `absolute` serves only for messages.
struct SourceFile {
    std::string relative;
    fs::path absolute;
    // Below the source root, opened one part at a time.
    std::vector<std::string> parts;
};

// Being noreturn, it lets a function with a result end in a call to it, as ReadSigningKey does.
[[noreturn]] void Fail(const std::string& message) { throw PackException(message); }

std::string Describe(const fs::path& path) { return PackException::Quote(path.string()); }

// Bytes from 0x80 up do not count, so multi-byte UTF-8 characters pass.
bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// A name that the manifest, a URL and every client file system can carry.
void CheckName(const std::string& name, const fs::path& where) {
    if (!PackException::IsUtf8(name)) Fail("name is not valid UTF-8: " + Describe(where));
    if (HasControlCharacter(name)) Fail("name contains a control character: " + Describe(where));
}

// Ids become folder names and URL segments; "current" names a package's current manifest.
void CheckId(const std::string& id, const std::string& what) {
    if (id.empty()) Fail(what + " is empty");
    // Pack joins the ids into paths, where "..", "." or a slash would lead to a different folder
    // than the one meant.
    if (!PackException::IsUtf8(id) || HasControlCharacter(id) || id == "." || id == ".." ||
        id.find('/') != std::string::npos) {
        Fail(what + " " + PackException::Quote(id) +
             " is not usable as a folder name (UTF-8, no '/', no control characters)");
    }
}

void CheckOptions(const PackOptions& options) {
    CheckId(options.partnerId, "partner id");
    CheckId(options.packageId, "package id");
    CheckId(options.versionId, "version id");
    // The version's manifest is stored as its id plus ".xml" beside current.xml, so this id would
    // make the two the same file.
    if (options.versionId == "current") Fail("version id 'current' names the current manifest");
    // With 0 the copy would ask for 0 bytes, take the answer for the end of the file and record
    // every file as empty.
    if (options.chunkSize == 0) Fail("chunk size must not be 0");
    if (options.nodes.empty()) Fail("no download node given");
    for (const PackNode& node : options.nodes) {
        if (node.host.empty() || HasControlCharacter(node.host) ||
            node.host.find('/') != std::string::npos) {
            Fail("node host " + PackException::Quote(node.host) + " is not a host[:port]");
        }
    }
    // Iterating "/packages/" yields "/", "packages" and an empty last part, all of which pass. A
    // ".." could move the version folder out of the output folder.
    for (const auto& part : fs::path(options.nodePath)) {
        if (part == "." || part == "..") Fail("node path must not contain '.' or '..'");
        CheckName(part.string(), options.nodePath);
    }
    for (const auto& code : options.countryCodes) {
        if (code.size() != 2)
            Fail("country code " + PackException::Quote(code) + " is not 2 letters");
    }
    if (options.policy != "None" && options.policy != "Whitelist" &&
        options.policy != "Blacklist") {
        Fail("unknown country policy " + PackException::Quote(options.policy));
    }
    // The expiry counts only for a signed release. Left at its default, the clock's epoch, it is
    // refused here, so whoever signs must set it.
    if (!options.signingKeyFile.empty() && options.expires <= std::chrono::system_clock::now()) {
        Fail("the release would expire on " + UtcTime::Format(options.expires) +
             ", which is not in the future");
    }
}

// Lists `folder` (at `where`, the source's `relative`) and everything below it, never
// through a link.
void ScanFolder(const ScopedDescriptor& folder, const fs::path& where, const std::string& relative,
                const std::vector<std::string>& parts, bool skipSymlinks, std::ostream& warnings,
                std::vector<SourceFile>& files) {
    std::vector<std::string> names;
    if (!folder.Names(names)) {
        Fail("cannot read folder " + Describe(where) + ": " + std::strerror(errno));
    }
    // Entries are appended in the order Names gives them, with a folder's contents in the folder's
    // place. Copy and manifest keep this order.
    for (const std::string& name : names) {
        const fs::path entry = where / name;
        CheckName(name, entry);
        // The root is scanned with an empty `relative`: its entry "bin" stays "bin", and "app"
        // inside that becomes "bin/app".
        const std::string path = relative.empty() ? name : relative + "/" + name;
        std::vector<std::string> entryParts = parts;
        entryParts.push_back(name);
        struct stat status {};
        if (!folder.Status(name, status)) {
            Fail("cannot read " + Describe(entry) + ": " + std::strerror(errno));
        }
        if (S_ISLNK(status.st_mode)) {
            if (!skipSymlinks) {
                Fail("symbolic link not packed: " + Describe(entry) +
                     " (links are never followed; --skip-symlinks skips them)");
            }
            warnings << "skipping symbolic link " << Describe(entry) << '\n';
        } else if (S_ISDIR(status.st_mode)) {
            // Opened relative to the folder already held open, not by its full path. A folder
            // without files adds nothing to the list and so is not published.
            const ScopedDescriptor inner = folder.FolderBelow({name});
            if (!inner) Fail("cannot read folder " + Describe(entry) + ": " + std::strerror(errno));
            ScanFolder(inner, entry, path, entryParts, skipSymlinks, warnings, files);
        } else if (S_ISREG(status.st_mode)) {
            files.push_back({path, entry, entryParts});
        } else {
            // Pipes, sockets and devices end up here; reading one could block or never end.
            Fail("not a regular file: " + Describe(entry));
        }
    }
}

ScopedDescriptor OpenSourceRoot(const fs::path& folder) {
    ScopedDescriptor root = ScopedDescriptor::OpenRoot(folder);
    if (!root) Fail("cannot read folder " + Describe(folder) + ": " + std::strerror(errno));
    return root;
}

// A single write may accept fewer bytes than offered, so the loop moves on by what was taken until
// nothing is left. A length of 0 writes nothing.
void WriteAll(int fd, const unsigned char* data, std::size_t length, const fs::path& target) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        // A signal interrupted the call before it wrote anything, so the same bytes are offered
        // again.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) Fail("cannot write " + Describe(target) + ": " + std::strerror(errno));
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Copies `source` to `target` (which must not exist), one CRC-32 per chunk on the way, and one
// SHA-256 per chunk when `sha256` is given. The source is opened below `sourceRoot` without
// following a link, in case a part of its path was replaced by one since the scan.
PackedFile CopyWithChecksums(const ScopedDescriptor& sourceRoot, const SourceFile& source,
                             const fs::path& target, uint64_t chunkSize,
                             std::vector<unsigned char>& buffer, Sha256* sha256) {
    const ScopedDescriptor in = sourceRoot.OpenBelow(source.parts, O_RDONLY);
    if (!in) Fail("cannot read " + Describe(source.absolute) + ": " + std::strerror(errno));
    struct stat info {};
    // Asks the open descriptor, not the name, so the answer is about the very file that is read
    // below, even if the entry changed after the scan.
    if (::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Fail("not a regular file: " + Describe(source.absolute));
    }
    // O_EXCL makes the open fail when the target exists, so no file is overwritten.
    ScopedDescriptor out = ScopedDescriptor::Open(target, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (!out) Fail("cannot create " + Describe(target) + ": " + std::strerror(errno));

    PackedFile file{source.relative, 0, {}, {}};
    uint32_t crc = 0;
    uint64_t chunkFill = 0;
    for (;;) {
        // No read goes past the end of the current chunk, so a buffer never holds bytes of two
        // chunks. With chunks of 1.5 MiB and the 1 MiB buffer, the first read asks for at most 1
        // MiB; if it is filled, the next asks for 512 KiB.
        const auto want =
            static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), chunkSize - chunkFill));
        const ssize_t got = ::read(in.Get(), buffer.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("cannot read " + Describe(source.absolute) + ": " + std::strerror(errno));
        if (got == 0) break;
        const auto length = static_cast<std::size_t>(got);
        // Passing the previous value back in continues the checksum over all reads of the chunk; 0
        // starts a new one.
        crc = libdeflate_crc32(crc, buffer.data(), length);
        if (sha256) sha256->Update(buffer.data(), length);
        WriteAll(out.Get(), buffer.data(), length, target);
        // The size is counted from the bytes copied, so it agrees with the checksums even if the
        // file grew or shrank since the scan.
        file.size += length;
        chunkFill += length;
        // Equality is enough, since `want` never exceeds what the chunk still lacks.
        if (chunkFill == chunkSize) {
            file.checksums.push_back(crc);
            if (sha256) file.chunkSha256.push_back(sha256->Finish());
            crc = 0;
            chunkFill = 0;
        }
    }
    // The last chunk may be short. With 1 MiB chunks a file of 2.5 MiB gets three checksums and
    // one of 2 MiB gets two, as nothing remains here. An empty file gets none.
    if (chunkFill > 0) {
        file.checksums.push_back(crc);
        if (sha256) file.chunkSha256.push_back(sha256->Finish());
    }
    // Closed explicitly because some write errors are only reported by close, and they must fail
    // the run before the version is moved into place.
    if (!out.Close()) Fail("cannot write " + Describe(target) + ": " + std::strerror(errno));
    return file;
}

// Folders that already exist are no error, so this can be called for each file's parent.
void CreateFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) Fail("cannot create folder " + Describe(folder) + ": " + error.message());
}

std::vector<PackedFile> CopyVersion(const PackOptions& options, const ScopedDescriptor& sourceRoot,
                                    const std::vector<SourceFile>& sources,
                                    const fs::path& staging) {
    std::vector<PackedFile> files;
    // One buffer and at most one hash object serve all files, which are copied one after another.
    std::vector<unsigned char> buffer(kCopyBufferBytes);
    std::optional<Sha256> sha256;
    // An unsigned run passes a null pointer to the copy, and chunkSha256 then stays empty.
    if (!options.signingKeyFile.empty()) sha256.emplace();
    CreateFolders(staging);
    for (const SourceFile& source : sources) {
        const fs::path target = staging / source.relative;
        CreateFolders(target.parent_path());
        files.push_back(CopyWithChecksums(sourceRoot, source, target, options.chunkSize, buffer,
                                          sha256 ? &*sha256 : nullptr));
    }
    return files;
}

// Read before anything is copied, so that a missing or wrong key costs nothing.
std::optional<SignerKey> ReadSigningKey(const PackOptions& options) {
    // No key file means an unsigned run. Pack later takes the empty optional as the sign to write
    // no release document.
    if (options.signingKeyFile.empty()) return std::nullopt;
    try {
        // A TrustException is turned into a PackException, so a key problem reads like other
        // packing failures.
        return SignerKey::ReadPrivate(options.signingKeyFile);
    } catch (const TrustException& e) {
        Fail(std::string("signing key: ") + e.what());
    }
}

// The signed record of the version whose manifest is `manifest`, exactly as written.
std::string SignRelease(const PackOptions& options, const std::vector<PackedFile>& files,
                        const std::string& manifest, const SignerKey& key) {
    ReleaseDocument::Payload payload;
    payload.partnerId = options.partnerId;
    payload.packageId = options.packageId;
    payload.versionId = options.versionId;
    payload.releaseNumber = options.releaseNumber;
    payload.expires = options.expires;
    payload.manifestSha256 = Sha256::Hex(manifest);
    payload.manifestSize = manifest.size();
    payload.chunkSize = options.chunkSize;
    // The chunk hashes are present because CopyVersion computes them under the same condition that
    // leads here, a key file being set.
    for (const PackedFile& file : files) payload.files.push_back({file.path, file.chunkSha256});
    return ReleaseDocument::Sign(payload, {key});
}

void CheckOutputOutsideSource(const fs::path& source, const fs::path& output) {
    std::error_code error;
    const fs::path sourceReal = fs::canonical(source, error);
    // The weak form is used because the output folder need not exist yet.
    const fs::path outputReal = fs::weakly_canonical(output, error);
    if (error) return;
    // Compares whole path components: with SOURCE /a/b, the output /a/b/out is inside, while /a/bc
    // is not. An output equal to SOURCE counts as inside too. Without this check a later run could
    // pack what an earlier one had published.
    const auto [end, unused] =
        std::mismatch(sourceReal.begin(), sourceReal.end(), outputReal.begin(), outputReal.end());
    if (end == sourceReal.end()) Fail("OUTPUT " + Describe(output) + " is inside SOURCE");
}

}  // namespace

// "packages" becomes "/packages/". An empty path becomes "/", and since that already ends in a
// slash no second one is added.
std::string Packer::NormalizeNodePath(const std::string& path) {
    std::string normalized = path;
    if (normalized.empty() || normalized.front() != '/') normalized.insert(0, "/");
    if (normalized.back() != '/') normalized += '/';
    return normalized;
}

// Takes the options by value because it changes its own copy: the node path is normalized and an
// archive may supply the run path. The documents are built from that copy.
std::vector<PackedFile> Packer::Pack(PackOptions options, std::ostream& warnings) {
    options.nodePath = NormalizeNodePath(options.nodePath);
    CheckOptions(options);
    const std::optional<SignerKey> signingKey = ReadSigningKey(options);
    const fs::path source(options.source);
    const fs::path output(options.output);
    std::error_code error;
    std::vector<SourceFile> sources;
    // The source is the caller's choice and may be reached through links; below it nothing is.
    ScopedDescriptor sourceRoot;
    if (fs::is_regular_file(source, error) &&
        BundleArchiveSource::IsArchiveName(source.filename().string())) {
        // An archived application bundle is published as its one file, and is what runs.
        BundleArchiveSource::Check(source.string(), options.archiveLimits);
        const std::string name = source.filename().string();
        CheckName(name, source);
        // The archive is handled like a folder with one entry: its parent folder is the root and
        // its name the only part.
        sources.push_back({name, source, {name}});
        // A bare file name has no parent path, so the current folder is opened instead.
        sourceRoot = OpenSourceRoot(source.has_parent_path() ? source.parent_path() : ".");
        if (options.runPath.empty()) options.runPath = name;
    } else {
        if (!fs::is_directory(source, error)) {
            Fail("SOURCE " + Describe(source) + " is neither a folder nor a .tar.gz archive");
        }
        CheckOutputOutsideSource(source, output);
        sourceRoot = OpenSourceRoot(source);
        ScanFolder(sourceRoot, source, "", {}, options.skipSymlinks, warnings, sources);
    }
    // The match is exact against the "/"-separated relative path: "bin/app" is found where
    // "./bin/app" is not.
    if (!options.runPath.empty() &&
        std::none_of(sources.begin(), sources.end(),
                     [&](const SourceFile& f) { return f.relative == options.runPath; })) {
        Fail("run file " + PackException::Quote(options.runPath) + " is not in SOURCE");
    }

    const fs::path manifests = output / "manifests" / options.packageId;
    const fs::path versionManifest = manifests / (options.versionId + ".xml");
    // The leading slash is cut because joining an absolute path would discard `output`. With
    // "/packages/" the result is packages/partner/package/version below the output folder.
    const fs::path version = output / options.nodePath.substr(1) / options.partnerId /
                             options.packageId / options.versionId;
    if (fs::exists(version, error) || fs::exists(versionManifest, error)) {
        Fail("version " + PackException::Quote(options.versionId) + " of package " +
             PackException::Quote(options.packageId) + " already exists in " + Describe(output));
    }
    // += extends the last component, so version "1.0" is staged as "1.0.partial" right beside its
    // final place and the rename stays within one folder.
    fs::path staging = version;
    staging += ".partial";
    fs::remove_all(staging, error);  // left over by an interrupted run
    std::vector<PackedFile> files;
    try {
        files = CopyVersion(options, sourceRoot, sources, staging);
    } catch (...) {
        // An error of the cleanup is ignored, so that the caller sees the original failure.
        fs::remove_all(staging, error);
        throw;
    }
    // The folder gets its final name only when every file is complete, so a partly copied version
    // never appears under it.
    fs::rename(staging, version, error);
    if (error) Fail("cannot create folder " + Describe(version) + ": " + error.message());

    CreateFolders(manifests);
    CreateFolders(output / "nodes");
    FileManifestSink xml(FileManifestSink::Format::Xml);
    const PackageDocument package(options, files);
    // Written after the rename, so the manifest does not list files that are not in place yet.
    xml.WriteManifest(versionManifest.string(), package);
    const fs::path currentRelease = manifests / "current.release";
    if (signingKey) {
        // LastWritten has to be read before this sink writes another document, because the release
        // records the hash and size of this manifest. current.xml is built from the same document,
        // so one release text serves both.
        const std::string release = SignRelease(options, files, xml.LastWritten(), *signingKey);
        FileManifestSink::WriteFile(release,
                                    (manifests / (options.versionId + ".release")).string());
        xml.WriteManifest((manifests / "current.xml").string(), package);
        FileManifestSink::WriteFile(release, currentRelease.string());
    } else {
        // An unsigned current version has no release document: an older one would contradict it.
        fs::remove(currentRelease, error);
        if (error) Fail("cannot remove " + Describe(currentRelease) + ": " + error.message());
        xml.WriteManifest((manifests / "current.xml").string(), package);
    }
    xml.WriteManifest((output / "nodes" / (options.partnerId + ".xml")).string(),
                      NodeListDocument(options));
    FileManifestSink(FileManifestSink::Format::Json)
        .WriteManifest((output / "geo-location").string(), GeolocationDocument(options));
    return files;
}

}  // namespace pmx::tools
