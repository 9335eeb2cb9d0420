#pragma once

#include <string>

#include "engine/manifest/ManifestSink.h"

namespace pmx::tools {

// Writes manifests to local files, as XML or as JSON; the locator is the file's path. A file is
// replaced atomically (written beside it, then renamed), so a server never hands out half a
// document. Failures are PackException. Not thread-safe.
class FileManifestSink : public ManifestSink {
public:
    enum class Format { Xml, Json };

    explicit FileManifestSink(Format format);

    void WriteManifestPtree(boost::property_tree::ptree& in, std::stringstream& out) override;
    void WriteManifestStream(std::stringstream& in, const std::string& locator) override;

    // The exact bytes of the document written last, as a signature must cover them.
    const std::string& LastWritten() const { return lastWritten_; }

    // Replaces the file `locator` with `text` atomically.
    static void WriteFile(const std::string& text, const std::string& locator);

private:
    const Format format_;
    std::string lastWritten_;
};

}  // namespace pmx::tools
