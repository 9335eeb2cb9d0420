/*
 * Implements the portable file operations on std::filesystem. Their bodies run inside Guarded, and
 * library errors end in ProcessErrorCode, which turns an error number into one of the file
 * exceptions. Methods that join a relative path to a root run CheckRelativePath on it first. The
 * methods call one another through virtual dispatch, so overriding IsEmpty or Delete also changes
 * what DeleteSharedFile does.
 */
#include "file/Filesystem.h"

#include <filesystem>
#include <new>
#include <stdexcept>

#include "file/BadPathException.h"
#include "file/InUseException.h"
#include "file/InaccessibleException.h"
#include "file/InsufficientSpaceException.h"
#include "file/NotFoundException.h"
#include "file/OperationContext.h"
#include "file/UnknownException.h"
#include "platform/Path.h"
#include "platform/StringEncoding.h"

namespace pmx::file {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The exception, described only when there is something to say: an empty description would
// hide the type's own text.
template <typename FileException>
[[noreturn]] void Raise(const std::string& description) {
    if (description.empty()) throw FileException();
    throw FileException(description);
}

void Check(const std::error_code& error) {
    if (error) {
        Filesystem::ProcessErrorCode(error);
        // ProcessErrorCode throws for any set error, so this is not reached. It keeps a failure
        // from passing as success should that ever change.
        throw UnknownException();
    }
}

// The relative path in a form whose parents can be walked up to (but not including) the root.
fs::path NormalRelative(const std::string& relativePath) {
    fs::path relative = fs::path(Path::MakeRelative(relativePath)).lexically_normal();
    // "a/b/" has an empty file name and its parent is "a/b". Without this step the first parent
    // DeleteSharedFile visits would be the deleted entry itself.
    if (!relative.empty() && relative.filename().empty()) relative = relative.parent_path();
    return relative == "." ? fs::path() : relative;
}

}  // namespace

Filesystem::Filesystem() : context_(OperationContext::Create()) {}

Filesystem::~Filesystem() = default;

void Filesystem::ProcessErrorCode(const std::error_code& error) { ProcessErrorCode(error, {}); }

void Filesystem::ProcessErrorCode(const std::error_code& error, const std::string& failure) {
    if (!error) return;
    // With a failure text the result reads like "cannot create the folder '/x': Permission
    // denied".
    const std::string description =
        failure.empty() ? error.message() : failure + ": " + error.message();
    // A system error is an error number here, also one the portable names lack (EDQUOT).
    const std::error_condition condition =
        error.category() == std::system_category()
            ? std::error_condition(error.value(), std::generic_category())
            : error.default_error_condition();
    // Other categories number their errors in their own way, so their values must not be compared
    // with the errno constants below.
    if (condition.category() != std::generic_category()) Raise<UnknownException>(description);
    // Raise does not return, so no case falls through into the next group.
    switch (condition.value()) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            Raise<NotFoundException>(description);
        case ENOTDIR:
        case EISDIR:
        case ELOOP:  // a symbolic link where none may be followed
        case EINVAL:
        case ENAMETOOLONG:
        case EOPNOTSUPP:
            Raise<BadPathException>(description);
        case ENOMEM:
            // Carries no text, so the description is dropped. Guarded lets it pass unchanged.
            throw std::bad_alloc();
        case EPERM:
        case EACCES:
        case EROFS:
            Raise<InaccessibleException>(description);
        // Busy, or out of a resource that is given back (descriptors): worth another try.
        case EBUSY:
        case EEXIST:
        case ETXTBSY:
        case ENOTEMPTY:
        case EAGAIN:
        case EMFILE:
        case ENFILE:
            Raise<InUseException>(description);
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EOVERFLOW:
            Raise<InsufficientSpaceException>(description);
        default:
            Raise<UnknownException>(description);
    }
}

void Filesystem::CheckRelativePath(const std::string& relativePath) {
    // System calls end a path at the first NUL, so "a\0b" would pass the checks as one name and
    // then open "a".
    if (relativePath.find('\0') != std::string::npos) throw BadPathException();
    try {
        // Called only for its check of the encoding; the converted text is not used.
        StringEncoding::Widen(relativePath);
    } catch (const std::range_error&) {
        throw BadPathException();
    }
    // Compares whole components: "a..b" is accepted, while "a/../b" is refused even though it
    // would stay below the root.
    for (const auto& component : fs::path(relativePath)) {
        if (component == "..") throw BadPathException();
    }
}

bool Filesystem::DeleteSharedFile(const std::string& root, const std::string& relativePath,
                                  bool useContext) {
    CheckRelativePath(relativePath);
    const fs::path relative = NormalRelative(relativePath);
    if (relative.empty()) throw BadPathException();  // that would be the root itself
    // Not recursive, so a folder that still has entries fails with InUseException instead of
    // losing them.
    const bool deleted = DeleteFromPath(root, relative.string(), false, useContext);
    // For "a/b/c.bin" this visits "a/b", then "a". The next parent is empty and ends the loop
    // before the root is considered.
    for (fs::path dir = relative.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        const std::string folder = Path::Join(root, dir.string());
        // Hidden entries count as contents here. Delete is not recursive, so an entry added after
        // the emptiness test makes the removal fail rather than vanish with the folder.
        if (!IsEmpty(folder, false) || !Delete(folder, false, useContext)) break;
    }
    return deleted;
}

bool Filesystem::Exists(const std::string& path) {
    return Guarded([&] {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        // Must come before Check, because a missing path may set the error too and would then
        // throw. Links are followed, so a link whose target is gone counts as missing.
        if (status.type() == fs::file_type::not_found) return false;
        Check(error);
        return status.type() != fs::file_type::none;
    });
}

bool Filesystem::ExistsNoThrow(const std::string& path) {
    try {
        return Exists(path);
    } catch (...) {
        return false;
    }
}

std::string Filesystem::GetCanonicalPath(const std::string& path) {
    return Guarded([&] {
        std::error_code error;
        const fs::path canonical = fs::canonical(Path::Absolute(path), error);
        Check(error);
        return canonical.string();
    });
}

bool Filesystem::CanonicalEquals(const std::string& a, const std::string& b) {
    try {
        // A path that cannot be resolved throws, so two identical names of a missing file compare
        // as different.
        return GetCanonicalPath(a) == GetCanonicalPath(b);
    } catch (...) {
        return false;
    }
}

uint64_t Filesystem::GetFileSize(const std::string& path) {
    return Guarded([&] {
        const std::string canonical = GetCanonicalPath(path);
        // These overloads report failure by throwing filesystem_error, which Guarded maps to a
        // file exception.
        if (!fs::is_regular_file(canonical)) throw BadPathException();
        return static_cast<uint64_t>(fs::file_size(canonical));
    });
}

uint64_t Filesystem::GetFileSizeNoThrow(const std::string& path) {
    try {
        // A result of 0 can mean an empty file, a missing one or a failed query; callers cannot
        // tell them apart.
        return Exists(path) ? GetFileSize(path) : 0;
    } catch (...) {
        return 0;
    }
}

uint64_t Filesystem::GetAvailableSpace(const std::string& path) {
    return Guarded([&] {
        std::error_code error;
        const fs::space_info space = fs::space(Path::Absolute(path), error);
        Check(error);
        return static_cast<uint64_t>(space.available);
    });
}

DirectoryIterator Filesystem::Iterator(const std::string& path) {
    // Guards only the construction; advancing the returned iterator happens outside this Guarded.
    return Guarded([&] { return DirectoryIterator(path); });
}

bool Filesystem::IsEmpty(const std::string& path, bool ignoreHidden) {
    return Guarded([&] {
        for (DirectoryIterator entry(path); !entry.End(); ++entry) {
            // The first entry that counts settles the answer, so without ignoreHidden at most one
            // entry is looked at.
            if (!ignoreHidden || !IsHidden(*entry)) return false;
            entry.Skip();  // a hidden folder's contents are hidden too
        }
        return true;
    });
}

bool Filesystem::AddDirectoryToPath(const std::string& root, const std::string& relativePath) {
    CheckRelativePath(relativePath);
    // Creates only the last folder: "a/b" with no "a" below the root fails with NotFoundException.
    return AddDirectory(Guarded([&] { return Path::Join(root, relativePath); }));
}

bool Filesystem::AddDirectory(const std::string& path) {
    return Guarded([&] {
        std::error_code error;
        const bool created = fs::create_directory(Path::Absolute(path), error);
        Check(error);
        return created;
    });
}

bool Filesystem::AddDirectories(const std::string& path) {
    return Guarded([&] {
        std::error_code error;
        const bool created = fs::create_directories(Path::Absolute(path), error);
        if (error) ProcessErrorCode(error, "cannot create the folder " + Quoted(path));
        return created;
    });
}

bool Filesystem::Establish(const std::string& path) {
    // Another thread or process may create any folder of the path first: what counts is a
    // folder there afterwards.
    AddDirectories(path);
    return Guarded([&] {
        std::error_code error;
        // Follows links, so a link to a folder is accepted. False without an error means that
        // something else has the name.
        if (fs::is_directory(Path::Absolute(path), error)) return true;
        if (error) ProcessErrorCode(error, "cannot create the folder " + Quoted(path));
        throw BadPathException("cannot create the folder " + Quoted(path) +
                               ": something other than a folder is there");
    });
}

bool Filesystem::EstablishNoThrow(const std::string& path) {
    try {
        return Establish(path);
    } catch (...) {
        return false;
    }
}

void Filesystem::Copy(const std::string& from, const std::string& to, bool /*useContext*/) {
    Guarded([&] {
        const fs::path source = Path::Absolute(from);
        const fs::path target = Path::Absolute(to);
        std::error_code error;
        // Looks at the link itself, not its target, so that a link is copied as a link even when
        // its target is gone.
        const fs::file_status status = fs::symlink_status(source, error);
        Check(error);
        if (fs::is_symlink(status)) {
            fs::copy_symlink(source, target, error);
        } else if (fs::is_directory(status)) {
            // Passing the source copies its attributes, not its contents. An existing folder gives
            // false without an error, which has to be turned into a failure because the target
            // must not exist.
            if (!fs::create_directory(target, source, error) && !error) throw InUseException();
        } else {
            // Without copy options an existing target is an error, EEXIST, which becomes
            // InUseException.
            fs::copy_file(source, target, error);
        }
        Check(error);
    });
}

bool Filesystem::CopyFileBelowNoThrow(const std::string&, const std::string&, const std::string&) {
    return false;
}

void Filesystem::Rename(const std::string& from, const std::string& to) {
    Guarded([&] {
        std::error_code error;
        // A move to another volume fails with EXDEV. ProcessErrorCode has no case for it, so
        // callers get UnknownException.
        fs::rename(Path::Absolute(from), Path::Absolute(to), error);
        Check(error);
    });
}

uint64_t Filesystem::GetAllocatedSizeNoThrow(const std::string&) { return 0; }

void Filesystem::Symlink(const std::string& target, const std::string& link) {
    Guarded([&] {
        std::error_code error;
        // The stored target is absolute, so the link does not depend on its own folder, but it
        // breaks when the target's tree is moved. The target need not exist.
        fs::create_symlink(Path::Absolute(target), Path::Absolute(link), error);
        Check(error);
    });
}

bool Filesystem::DeleteFromPath(const std::string& root, const std::string& relativePath,
                                bool recursive, bool useContext) {
    CheckRelativePath(relativePath);
    return Delete(Guarded([&] { return Path::Join(root, relativePath); }), recursive, useContext);
}

bool Filesystem::Delete(const std::string& path, bool recursive, bool /*useContext*/) {
    return Guarded([&] {
        const fs::path target = Path::Absolute(path);
        std::error_code error;
        bool removed;
        if (recursive) {
            // Stops at the first error, so a failed call may already have removed part of the
            // tree.
            const std::uintmax_t count = fs::remove_all(target, error);
            // The count is 0 when nothing was there and the largest value on failure; neither is a
            // removal.
            removed = !error && count != 0 && count != static_cast<std::uintmax_t>(-1);
        } else {
            // Removes a link rather than its target. A missing path gives false without an error.
            removed = fs::remove(target, error);
        }
        Check(error);
        return removed;
    });
}

std::shared_ptr<OperationContext> Filesystem::GetOperationContext(const std::string&) {
    return context_;
}

}  // namespace pmx::file
