#pragma once

#include <string>

#include "engine/service/TempFileManifestStoreImpl.h"

namespace pmx {

// Documents as compact JSON in "<id>.json". A document must be a flat record: text nested
// deeper than a few levels is refused before it is parsed, so a hostile file cannot exhaust
// the parser's stack.
class JsonTempFileManifestStoreImpl : public TempFileManifestStoreImpl {
public:
    static constexpr int kMaxNesting = 4;

    using TempFileManifestStoreImpl::TempFileManifestStoreImpl;

    // ManifestParseException for anything but JSON nested at most kMaxNesting deep.
    void ReadManifestPtree(std::stringstream& in, boost::property_tree::ptree& out) override;
    // ManifestParseException on failure.
    void WriteManifestPtree(boost::property_tree::ptree& in, std::stringstream& out) override;

protected:
    std::string GetFilename(const std::string& id) const override;

private:
    // The deepest nesting of objects and arrays, outside strings.
    static int NestingDepth(const std::string& text);
};

}  // namespace pmx
