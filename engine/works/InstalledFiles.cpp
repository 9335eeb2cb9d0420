#include "engine/works/InstalledFiles.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include <boost/property_tree/ptree.hpp>

#include "engine/trust/Sha256.h"
#include "engine/works/DurableFile.h"
#include "platform/Json.h"

namespace pmx {

namespace {

// Anything but the list written for this very folder (another folder's list copied over it,
// a truncated or edited file) is no list.
std::optional<InstalledFiles::List> Parse(std::istream& in, const std::string& destination) {
    boost::property_tree::ptree tree;
    Json::ReadPtree(in, tree);
    if (tree.get<std::string>("destination") != destination) return std::nullopt;
    InstalledFiles::List list;
    list.partnerId = tree.get<std::string>("partner");
    list.packageId = tree.get<std::string>("package");
    list.versionId = tree.get<std::string>("version");
    for (const auto& [key, file] : tree.get_child("files")) {
        if (!key.empty() || !file.empty()) return std::nullopt;
        list.files.push_back(file.data());
    }
    return list;
}

std::string Text(const std::string& destination, const InstalledFiles::List& list) {
    boost::property_tree::ptree tree;
    tree.put("destination", destination);
    tree.put("partner", list.partnerId);
    tree.put("package", list.packageId);
    tree.put("version", list.versionId);
    boost::property_tree::ptree files;
    for (const std::string& file : list.files) {
        files.push_back({"", boost::property_tree::ptree(file)});
    }
    tree.add_child("files", files);
    std::ostringstream text;
    Json::WritePtree(text, tree);
    return text.str();
}

}  // namespace

InstalledFiles::InstalledFiles(std::string folder) : folder_(std::move(folder)) {}

std::optional<InstalledFiles::List> InstalledFiles::Read(const std::string& destination) const {
    std::ifstream in(ListPath(destination));
    if (!in) return std::nullopt;
    try {
        return Parse(in, destination);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void InstalledFiles::Write(const std::string& destination, const List& list) const {
    std::error_code ignored;
    // A folder that cannot be made fails the write below, which names the file.
    std::filesystem::create_directories(folder_, ignored);
    DurableFile::Replace(ListPath(destination), Text(destination, list), "installed files list");
}

std::string InstalledFiles::ListPath(const std::string& destination) const {
    // A path may hold any character; its digest is always a safe file name.
    Sha256 digest;
    digest.Update(destination.data(), destination.size());
    return (std::filesystem::path(folder_) / (digest.Finish() + ".json")).string();
}

}  // namespace pmx
