#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

namespace pmx::updater::test {

// One entry of a test archive, written exactly as given: any path, type, link or device.
struct TestEntry {
    std::string path;
    unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO, ...
    std::string content;
    std::string symlink;   // the target of an AE_IFLNK entry
    std::string hardlink;  // set: a hard link to this path
    unsigned perm = 0644;
};

inline TestEntry File(std::string path, std::string content, unsigned perm = 0644) {
    TestEntry entry;
    entry.path = std::move(path);
    entry.content = std::move(content);
    entry.perm = perm;
    return entry;
}
inline TestEntry Node(std::string path, unsigned type, unsigned perm = 0755) {
    TestEntry entry;
    entry.path = std::move(path);
    entry.type = type;
    entry.perm = perm;
    return entry;
}
inline TestEntry Link(std::string path, std::string target) {
    TestEntry entry = Node(std::move(path), AE_IFLNK, 0777);
    entry.symlink = std::move(target);
    return entry;
}
// A hard link; `content` set: data written through it (libarchive's writer drops it; see
// UstarEntry for an archive that carries it).
inline TestEntry HardLink(std::string path, std::string target, std::string content = {}) {
    TestEntry entry = File(std::move(path), std::move(content));
    entry.hardlink = std::move(target);
    return entry;
}

// A gzip-compressed tar archive built in the test with libarchive's writer.
class TestArchive {
public:
    TestArchive& Add(TestEntry entry) {
        entries_.push_back(std::move(entry));
        return *this;
    }

    // Every folder, file and link below `folder` (links not followed), named `prefix`/...
    TestArchive& AddTree(const std::filesystem::path& folder, const std::string& prefix) {
        namespace fs = std::filesystem;
        Add(Node(prefix, AE_IFDIR));
        std::vector<fs::directory_entry> children(fs::directory_iterator(folder), {});
        std::sort(children.begin(), children.end());
        for (const auto& child : children) {
            const std::string path = prefix + "/" + child.path().filename().string();
            struct stat info {};
            ::lstat(child.path().c_str(), &info);
            if (S_ISDIR(info.st_mode)) {
                AddTree(child.path(), path);
            } else if (S_ISLNK(info.st_mode)) {
                Add(Link(path, fs::read_symlink(child.path()).string()));
            } else {
                std::ifstream in(child.path(), std::ios::binary);
                Add(File(path, std::string(std::istreambuf_iterator<char>(in), {}),
                         static_cast<unsigned>(info.st_mode & 07777)));
            }
        }
        return *this;
    }

    void Write(const std::string& file) const {
        std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
        if (archive_write_add_filter_gzip(writer.get()) != ARCHIVE_OK ||
            archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK ||
            archive_write_open_filename(writer.get(), file.c_str()) != ARCHIVE_OK) {
            throw std::runtime_error("cannot create the test archive");
        }
        for (const TestEntry& e : entries_) {
            std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                           archive_entry_free);
            archive_entry_set_pathname(entry.get(), e.path.c_str());
            archive_entry_set_filetype(entry.get(), e.type);
            archive_entry_set_perm(entry.get(), e.perm);
            if (e.type == AE_IFREG && e.hardlink.empty()) {
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
            }
            if (!e.symlink.empty()) archive_entry_set_symlink(entry.get(), e.symlink.c_str());
            if (!e.hardlink.empty()) archive_entry_set_hardlink(entry.get(), e.hardlink.c_str());
            if (e.type == AE_IFCHR || e.type == AE_IFBLK)
                archive_entry_set_rdev(entry.get(), 0x0103);
            if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
                throw std::runtime_error("cannot write the test entry " + e.path);
            }
            if (!e.content.empty() && e.hardlink.empty()) {
                archive_write_data(writer.get(), e.content.data(), e.content.size());
            }
        }
        if (archive_write_close(writer.get()) != ARCHIVE_OK) {
            throw std::runtime_error("cannot finish the test archive");
        }
    }

private:
    std::vector<TestEntry> entries_;
};

// One ustar entry as bytes: its header (`type` is the tar type flag: '0' file, '1' hard link,
// '5' folder, 'x' pax attributes) and `data`, padded to whole blocks. For archives libarchive's
// writer will not make; join entries and pass them to WriteTarGz.
inline std::string UstarEntry(const std::string& name, char type, const std::string& data,
                              const std::string& linkName = {}) {
    std::string header(512, '\0');
    const auto put = [&header](std::size_t at, const std::string& field) {
        header.replace(at, field.size(), field);
    };
    char size[12];
    std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
    put(0, name.substr(0, 100));
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    put(124, size);
    put(136, "00000000000");
    put(148, std::string(8, ' '));
    header[156] = type;
    put(157, linkName.substr(0, 100));
    put(257, std::string("ustar\0"
                         "00",
                         8));
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    put(148, std::string(checksum, 7));
    return header + data + std::string((512 - data.size() % 512) % 512, '\0');
}

// Writes `entries` (UstarEntry's bytes), then the end of the archive, gzip-compressed.
inline void WriteTarGz(const std::string& file, const std::string& entries) {
    const std::string tar = entries + std::string(1024, '\0');
    std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                   archive_entry_free);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    if (archive_write_add_filter_gzip(writer.get()) != ARCHIVE_OK ||
        archive_write_set_format_raw(writer.get()) != ARCHIVE_OK ||
        archive_write_open_filename(writer.get(), file.c_str()) != ARCHIVE_OK ||
        archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK ||
        archive_write_data(writer.get(), tar.data(), tar.size()) !=
            static_cast<la_ssize_t>(tar.size()) ||
        archive_write_close(writer.get()) != ARCHIVE_OK) {
        throw std::runtime_error("cannot write the test archive " + file);
    }
}

}  // namespace pmx::updater::test
