#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <plist/plist.h>

#include "engine/trust/Sha256.h"
#include "platform/ScopedPlist.h"
#include "updater/Bundle.h"

namespace pmx {
namespace updater {
namespace test {

// Sets (or unsets, with nullopt) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A bundle in a fresh temporary folder, <tmp>/Test.app/Contents/{MacOS,Resources}, with no
// Info.plist until one is written. Removed with everything in it at the end of the scope.
class TempBundle {
public:
    TempBundle()
        : root_(boost::filesystem::temp_directory_path() /
                boost::filesystem::unique_path("pmx-bundle-%%%%-%%%%")) {
        boost::filesystem::create_directories(Contents() / "MacOS");
        boost::filesystem::create_directories(Contents() / "Resources");
    }
    ~TempBundle() {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(root_, ignored);
    }
    TempBundle(const TempBundle&) = delete;
    TempBundle& operator=(const TempBundle&) = delete;

    Bundle Get() const { return Bundle::FromExecutable((Contents() / "MacOS" / "test").string()); }
    std::string Root() const { return root_.string(); }

    void WriteInfoPlist(const std::string& bytes) const {
        std::ofstream((Contents() / "Info.plist").string(), std::ios::binary) << bytes;
    }
    // Writes `dictionary` (not taken over) as an XML or a binary property list.
    void WriteInfoDictionary(plist_t dictionary, bool binary) const {
        char* data = nullptr;
        uint32_t length = 0;
        if (binary) {
            plist_to_bin(dictionary, &data, &length);
            WriteInfoPlist(std::string(data, length));
            plist_to_bin_free(data);
        } else {
            plist_to_xml(dictionary, &data, &length);
            WriteInfoPlist(std::string(data, length));
            plist_to_xml_free(data);
        }
    }

private:
    boost::filesystem::path Contents() const { return root_ / "Test.app" / "Contents"; }

    boost::filesystem::path root_;
};

// A dictionary built in code: Set("key", "text"), SetNode("key", plist_new_uint(1)), ...
class Dictionary {
public:
    Dictionary() : plist_(plist_new_dict()) {}
    Dictionary& Set(const std::string& key, const std::string& text) {
        return SetNode(key, plist_new_string(text.c_str()));
    }
    Dictionary& SetNode(const std::string& key, plist_t node) {
        plist_dict_set_item(plist_.Get(), key.c_str(), node);
        return *this;
    }
    Dictionary& SetStrings(const std::string& key, const std::vector<std::string>& strings) {
        plist_t array = plist_new_array();
        for (const auto& s : strings) plist_array_append_item(array, plist_new_string(s.c_str()));
        return SetNode(key, array);
    }
    plist_t Get() const { return plist_.Get(); }

private:
    ScopedPlist plist_;
};

// An unsigned bundle at `path` whose executable, named `executable`, is a copy of `program`,
// with `bundleVersion` as its CFBundleVersion when given; the caller adds what else it needs
// and signs it.
inline void WriteProgramBundle(const std::string& path, const std::string& executable,
                               const std::string& program,
                               const std::optional<std::string>& bundleVersion = std::nullopt) {
    std::filesystem::create_directories(path + "/Contents/MacOS");
    std::filesystem::create_directories(path + "/Contents/Resources");
    std::ofstream plist(path + "/Contents/Info.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
             "<key>CFBundleExecutable</key><string>"
          << executable << "</string>";
    if (bundleVersion)
        plist << "<key>CFBundleVersion</key><string>" << *bundleVersion << "</string>";
    plist << "</dict></plist>";
    std::filesystem::copy_file(program, path + "/Contents/MacOS/" + executable);
}

// Every path below `folder` with what it holds (the SHA-256 of a file's bytes, a link's
// target), so that a test can tell that not one byte changed.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> snapshot;
    if (!fs::exists(fs::symlink_status(folder))) return snapshot;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = fs::relative(it->path(), folder).string();
        if (it->is_symlink()) {
            snapshot[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            snapshot[relative] = Sha256::Hex(std::string(std::istreambuf_iterator<char>(in), {}));
        } else {
            snapshot[relative] = "folder";
        }
    }
    return snapshot;
}

}  // namespace test
}  // namespace updater
}  // namespace pmx
