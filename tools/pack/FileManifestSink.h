#pragma once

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

private:
    const Format format_;
};

}  // namespace pmx::tools
