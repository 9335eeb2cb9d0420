#pragma once

#include <cstdio>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestPtreeReader.h"

namespace pmx::test {

// Parses `text` as the XML source does.
inline boost::property_tree::ptree ParseXml(const std::string& text) {
    std::stringstream in(text);
    boost::property_tree::ptree tree;
    ManifestPtreeReader::ReadXml(in, tree);
    return tree;
}

// Parses `text` as the XML source does and reads it into `manifest`.
template <class Manifest>
void ReadXmlInto(const std::string& text, Manifest& manifest) {
    std::stringstream in(text);
    boost::property_tree::ptree tree;
    ManifestPtreeReader::ReadXml(in, tree);
    manifest.Read(tree);
}

template <class Manifest>
void ReadJsonInto(const std::string& text, Manifest& manifest) {
    std::stringstream in(text);
    boost::property_tree::ptree tree;
    ManifestPtreeReader::ReadJson(in, tree);
    manifest.Read(tree);
}

// "0000000a0000000b..." for `count` chunks.
inline std::string Checksums(size_t count) {
    std::string text;
    char block[9];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(block, sizeof block, "%08zx", i + 10);
        text += block;
    }
    return text;
}

}  // namespace pmx::test
