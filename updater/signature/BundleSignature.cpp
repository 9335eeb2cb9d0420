/*
 * Seals a bundle folder with a text listing of its contents and a signature over that text, and
 * later checks both against the disk. Signing scans, renders and signs in memory before it writes
 * anything, so a failure in those steps leaves an earlier signature untouched. Verification runs
 * the other way: it reads both files, checks the signature over the raw text, and only then parses
 * that text and compares it with a fresh scan. No state is kept between calls.
 */
#include "updater/signature/BundleSignature.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustedKeys.h"
#include "file/posix/ScopedDescriptor.h"
#include "updater/signature/SignatureException.h"

namespace pmx::updater {
namespace {

using file::posix::ScopedDescriptor;

// Far above any real listing; keeps a hostile file from exhausting memory.
constexpr off_t kMaxListingBytes = 64 << 20;

[[noreturn]] void Fail(const std::string& message) { throw SignatureException(message); }

// The whole of the regular file `relative` below the bundle, reached without following a link.
std::string ReadSmallFile(const std::string& bundlePath, const std::string& relative,
                          const char* what) {
    const ScopedDescriptor bundle = ScopedDescriptor::OpenRoot(bundlePath);
    const ScopedDescriptor file =
        bundle ? bundle.OpenBelow(BundleListing::SafeParts(relative), O_RDONLY)
               : ScopedDescriptor();
    if (!file) Fail(std::string("no ") + what + ": " + std::strerror(errno));
    struct stat info {};
    std::string bytes;
    // The checks use the open descriptor, so they describe the same file that is read below. The
    // size limit must hold before the resize, which allocates that many bytes; a file of exactly
    // 64 MiB still passes.
    bool ok = ::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
              info.st_size <= kMaxListingBytes;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        // A read may return fewer bytes than asked for, so the loop goes on from `done`. A return
        // of 0 means the file ended before its reported size, which fails; an empty file skips the
        // loop and gives an empty string.
        while (ok && done < bytes.size()) {
            const ssize_t got = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            ok = got > 0;
            if (ok) done += static_cast<std::size_t>(got);
        }
    }
    if (!ok) Fail(std::string("unreadable ") + what);
    return bytes;
}

// Replaces the file `name` in `folder` (at `path`) with `bytes` in one step: a reader finds the
// old file or the new one.
void WriteFile(const ScopedDescriptor& folder, const std::string& name, const std::string& path,
               const std::string& bytes) {
    // The temporary file sits in the same folder as its target, so the rename stays within one
    // directory. O_TRUNC clears what an interrupted run may have left under that name.
    const std::string temporary = name + ".new";
    ScopedDescriptor file = folder.OpenBelow({temporary}, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!file) Fail("cannot create " + path + ".new: " + std::strerror(errno));
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t wrote = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        ok = wrote > 0;
        if (ok) done += static_cast<std::size_t>(wrote);
    }
    // Close comes first in the condition so that it runs even after a failed write, and its own
    // failure also stops the rename.
    ok = file.Close() && ok;
    if (!ok || !folder.Rename(temporary, folder, name)) {
        [[maybe_unused]] const bool removed = folder.Remove(temporary);
        Fail("cannot write " + path);
    }
}

}  // namespace

BundleListing BundleSignature::Sign(const std::string& bundlePath, const SignerKey& key) {
    if (!std::filesystem::is_directory(bundlePath + "/Contents")) {
        Fail("not an application bundle (no Contents folder): " + bundlePath);
    }
    const BundleListing listing = BundleListing::Scan(bundlePath);
    const std::string text = listing.Text();
    const std::string signature = key.Sign(text);
    // The listing and its signature share one folder.
    const std::vector<std::string> listingParts =
        BundleListing::SafeParts(BundleListing::kListingPath);
    const std::vector<std::string> signatureParts =
        BundleListing::SafeParts(BundleListing::kSignaturePath);
    const ScopedDescriptor bundle = ScopedDescriptor::OpenRoot(bundlePath);
    // Only the folders are made: the last part, the file name, is dropped, which leaves "Contents"
    // and "_CodeSignature".
    const ScopedDescriptor folder =
        bundle ? bundle.MakeFolders({listingParts.begin(), listingParts.end() - 1}, 0755)
               : ScopedDescriptor();
    if (!folder) Fail("cannot create the signature folder: " + std::string(std::strerror(errno)));
    WriteFile(folder, listingParts.back(), bundlePath + "/" + BundleListing::kListingPath, text);
    WriteFile(folder, signatureParts.back(), bundlePath + "/" + BundleListing::kSignaturePath,
              signature);
    return listing;
}

BundleListing BundleSignature::Verify(const std::string& bundlePath, const SignerKey& key,
                                      const std::string& exemptFolder) {
    TrustedKeys keys;
    keys.Add(key);
    return Verify(bundlePath, keys, exemptFolder);
}

BundleListing BundleSignature::Verify(const std::string& bundlePath, const TrustedKeys& keys,
                                      const std::string& exemptFolder) {
    const std::string text =
        ReadSmallFile(bundlePath, BundleListing::kListingPath, "bundle listing");
    const std::string signature =
        ReadSmallFile(bundlePath, BundleListing::kSignaturePath, "bundle signature");
    // The signature covers the exact bytes read, so this comes before Parse, which then sees only
    // text that a listed key signed.
    if (!keys.AnyVerifies(text, signature)) {
        Fail("the bundle signature does not match its listing under any trusted key");
    }
    // The exemption applies to the signed listing and to the scan alike; on one side only, files
    // in that folder would count as differences. The returned listing lacks them too, so Find
    // gives null for their paths.
    const BundleListing listed = BundleListing::Parse(text).Without(exemptFolder);
    const std::string difference = listed.Difference(BundleListing::Scan(bundlePath, exemptFolder));
    if (!difference.empty()) Fail("the bundle differs from its signed listing: " + difference);
    return listed;
}

}  // namespace pmx::updater
