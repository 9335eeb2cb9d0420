/*
 * Loads a property list dictionary into memory, changes its top-level keys and writes the whole of
 * it back as XML. The setters and Remove touch only the dictionary in memory, so nothing reaches
 * the disk until Save, and an editor dropped before that leaves the file as it was.
 */
#include "updater/InfoPlistEditor.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <boost/filesystem.hpp>

namespace pmx {
namespace updater {

InfoPlistEditor::InfoPlistEditor(std::string path) : path_(std::move(path)) {
    boost::system::error_code error;
    if (!boost::filesystem::exists(path_, error)) {
        dictionary_ = ScopedPlist(plist_new_dict());
        return;
    }
    dictionary_ = ScopedPlist::FromFile(path_);
    if (!dictionary_ || plist_get_node_type(dictionary_.Get()) != PLIST_DICT) {
        throw std::runtime_error(path_ + " is not a property list dictionary");
    }
}

void InfoPlistEditor::SetString(const std::string& key, const std::string& value) {
    // The dictionary takes ownership of the new node and frees any value it held under the key, so
    // nothing is released here.
    plist_dict_set_item(dictionary_.Get(), key.c_str(), plist_new_string(value.c_str()));
}

void InfoPlistEditor::SetStrings(const std::string& key, const std::vector<std::string>& values) {
    plist_t array = plist_new_array();
    for (const std::string& value : values) {
        plist_array_append_item(array, plist_new_string(value.c_str()));
    }
    plist_dict_set_item(dictionary_.Get(), key.c_str(), array);
}

void InfoPlistEditor::Remove(const std::string& key) {
    plist_dict_remove_item(dictionary_.Get(), key.c_str());
}

void InfoPlistEditor::Save() const {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dictionary_.Get(), &xml, &length);
    if (xml == nullptr) throw std::runtime_error("cannot write " + path_ + " as XML");
    // Copied so that the library's buffer is freed before the throws below.
    const std::string text(xml, length);
    plist_to_xml_free(xml);

    // A reader never sees half a file: the new one replaces the old in one rename.
    const std::string temporary = path_ + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so a full disk shows up in the check below, before the
        // rename can replace a good file.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot replace " + path_);
    }
}

}  // namespace updater
}  // namespace pmx
