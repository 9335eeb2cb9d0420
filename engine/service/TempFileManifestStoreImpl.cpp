/*
 * Reads, replaces and deletes one document per id in a single folder. The three public operations
 * first turn the id into a file name through CheckedFilename, so an odd id fails before any file
 * call. Writing goes through a temporary file in a fixed order: create, fill, flush, rename, sync
 * the folder. File failures in reading and writing come out as manifest exceptions, while Delete
 * answers false.
 */
#include "engine/service/TempFileManifestStoreImpl.h"

#include <algorithm>
#include <limits>
#include <new>
#include <random>
#include <sstream>
#include <utility>

#include "engine/manifest/ManifestLocatorException.h"
#include "engine/manifest/ManifestStreamException.h"
#include "file/BadPathException.h"
#include "file/Filesystem.h"
#include "file/NotFoundException.h"
#include "file/SharedFile.h"
#include "file/TextReader.h"
#include "platform/Path.h"

namespace pmx {

namespace {

constexpr std::size_t kMaxIdLength = 64;

// An id such as "../a" is refused for its dots and slash before a path is built from it. The
// ranges are spelled out so that the answer does not depend on the locale.
bool IsPlainName(const std::string& id) {
    return !id.empty() && id.size() <= kMaxIdLength &&
           std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '-' || c == '_';
           });
}

std::string CannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write the record '" + path +
           "': " + (reason.empty() ? "unknown failure" : reason);
}

// A name no other writer of the same document picks at the same time.
std::string TemporarySuffix() {
    // One generator per thread, seeded once, so drawing a suffix needs no lock.
    thread_local std::mt19937_64 random(std::random_device{}());
    std::ostringstream suffix;
    suffix << "." << std::hex << random() << ".tmp";
    return suffix.str();
}

}  // namespace

TempFileManifestStoreImpl::TempFileManifestStoreImpl(std::string folder,
                                                     file::Filesystem& filesystem)
    : folder_(std::move(folder)), filesystem_(filesystem) {}

std::string TempFileManifestStoreImpl::CheckedFilename(const std::string& id) const {
    if (!IsPlainName(id)) throw ManifestLocatorException();
    return GetFilename(id);
}

void TempFileManifestStoreImpl::ReadManifestStream(const std::string& id, std::stringstream& out) {
    const std::string name = CheckedFilename(id);
    std::shared_ptr<file::SharedFile> file;
    try {
        file = filesystem_.OpenSharedFile(folder_, name, file::OpenType::OpenExisting, false, 0,
                                          std::numeric_limits<uint64_t>::max());
    } catch (const file::NotFoundException&) {
        // A missing file and a path that cannot be one both mean that there is no document under
        // this id; other failures mean that there may be one but it cannot be read.
        throw ManifestLocatorException();
    } catch (const file::BadPathException&) {
        throw ManifestLocatorException();
    } catch (const std::bad_alloc&) {
        // Passed on unchanged, so that a shortage of memory is not taken for an unreadable
        // document.
        throw;
    } catch (...) {
        throw ManifestStreamException();
    }
    try {
        // Checked before the text is loaded, so an oversized file costs no memory. A file of
        // exactly 65536 bytes is still read, one of 65537 is not.
        if (file->Size() > kMaxDocumentBytes) throw ManifestStreamException();
    } catch (const ManifestStreamException&) {
        throw;
    } catch (...) {
        throw ManifestStreamException();
    }
    if (!file::TextReader::ReadToStringstream(*file, out)) throw ManifestStreamException();
}

void TempFileManifestStoreImpl::WriteManifestStream(std::stringstream& in, const std::string& id) {
    const std::string name = CheckedFilename(id);
    const std::string path = Path::Join(folder_, name);
    // A document that reading would refuse is refused now, while the caller can still tell.
    if (in.str().size() > kMaxDocumentBytes) {
        throw ManifestStreamException(CannotWrite(path, "too long to be read back"));
    }
    // The temporary file lies in the same folder as the document, so the rename only changes a
    // name there. For a document "x" it is called "x.", some hex digits and ".tmp".
    const std::string temporary = name + TemporarySuffix();
    try {
        filesystem_.Establish(folder_);
        WriteWhole(temporary, in.str());
        filesystem_.Rename(Path::Join(folder_, temporary), path);
        // The rename survives a crash only once the folder is on the device too.
        filesystem_.SyncFolder(folder_);
    } catch (const std::exception& e) {
        // DeleteTemporary swallows its own failures, so the exception thrown next still reports
        // the first cause.
        DeleteTemporary(temporary);
        throw ManifestStreamException(CannotWrite(path, e.what()));
    } catch (...) {
        DeleteTemporary(temporary);
        throw ManifestStreamException(CannotWrite(path, ""));
    }
}

void TempFileManifestStoreImpl::DeleteTemporary(const std::string& temporary) {
    try {
        filesystem_.Delete(Path::Join(folder_, temporary), false, false);
    } catch (...) {
        // A stray temporary file is never read as a document.
    }
}

void TempFileManifestStoreImpl::WriteWhole(const std::string& temporary, const std::string& text) {
    const std::shared_ptr<file::SharedFile> file =
        filesystem_.OpenSharedFile(folder_, temporary, file::OpenType::CreateNew, false, 0,
                                   std::numeric_limits<uint64_t>::max());
    // The file layer's own failure says why (a full volume, say).
    file->WriteAll(0, text.data(), text.size());
    // On the device before the rename, or a crash could leave a renamed empty file.
    file->Flush();
}

bool TempFileManifestStoreImpl::Delete(const std::string& id) {
    try {
        // A refused id throws inside the try and so answers false, like a failing file system.
        return filesystem_.Delete(Path::Join(folder_, CheckedFilename(id)), false, false);
    } catch (...) {
        return false;
    }
}

}  // namespace pmx
