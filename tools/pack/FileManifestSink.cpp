/*
 * Turns a manifest tree into XML or JSON text and puts finished text into a local file.
 * WriteManifestStream keeps a copy of the text for LastWritten and hands it to WriteFile, which
 * writes a ".partial" file and renames it to the locator.
 */
#include "tools/pack/FileManifestSink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "platform/Json.h"
#include "tools/pack/PackException.h"

namespace pmx::tools {

FileManifestSink::FileManifestSink(Format format) : format_(format) {}

void FileManifestSink::WriteManifestPtree(boost::property_tree::ptree& in, std::stringstream& out) {
    if (format_ == Format::Json) {
        Json::WritePtree(out, in);
        return;
    }
    namespace pt = boost::property_tree;
    pt::write_xml(out, in, pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
}

void FileManifestSink::WriteManifestStream(std::stringstream& in, const std::string& locator) {
    // Stored before writing, so LastWritten returns this text even when WriteFile throws.
    lastWritten_ = in.str();
    WriteFile(lastWritten_, locator);
}

void FileManifestSink::WriteFile(const std::string& text, const std::string& locator) {
    const std::string temporary = locator + ".partial";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Buffered write errors show only after the flush, and the closing brace then closes the
        // file before the rename.
        file.flush();
        if (!file) {
            std::remove(temporary.c_str());
            throw PackException("cannot write " + PackException::Quote(temporary));
        }
    }
    if (std::rename(temporary.c_str(), locator.c_str()) != 0) {
        // The reason is taken first because std::remove may overwrite errno.
        const std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        throw PackException("cannot write " + PackException::Quote(locator) + ": " + reason);
    }
}

}  // namespace pmx::tools
