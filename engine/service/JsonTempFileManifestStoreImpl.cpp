/*
 * Converts between property trees and JSON text, and gives each id its file name. Whatever a
 * conversion throws reaches the caller as ManifestParseException, so there is one type to catch.
 * The nesting scan that precedes parsing only counts brackets; judging the syntax is left to the
 * parser.
 */
#include "engine/service/JsonTempFileManifestStoreImpl.h"

#include <algorithm>
#include <new>
#include <sstream>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestParseException.h"
#include "platform/Json.h"

namespace pmx {

std::string JsonTempFileManifestStoreImpl::GetFilename(const std::string& id) const {
    return id + ".json";
}

void JsonTempFileManifestStoreImpl::ReadManifestPtree(std::stringstream& in,
                                                      boost::property_tree::ptree& out) {
    try {
        if (NestingDepth(in.str()) > kMaxNesting) throw ManifestParseException();
        Json::ReadPtree(in, out);
    } catch (const ManifestParseException&) {
        throw;
    } catch (...) {
        throw ManifestParseException();
    }
}

void JsonTempFileManifestStoreImpl::WriteManifestPtree(boost::property_tree::ptree& in,
                                                       std::stringstream& out) {
    try {
        Json::WritePtree(out, in);
    } catch (...) {
        throw ManifestParseException();
    }
}

int JsonTempFileManifestStoreImpl::NestingDepth(const std::string& text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // An escape covers exactly one character. In "a\"{" the escaped quote does not end the
            // string, so the brace after it is text and is not counted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // For {"a":[{}]} the depth goes 1, 2, 3 and back to 0, and 3 is the answer.
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace pmx
