/*
 * Converts a transfer's record to and from a property tree. Read and Write turn every failure but
 * a shortage of memory into ManifestParseException, so a caller meets one kind of bad record.
 */
#include "engine/service/TransferManifest.h"

#include <new>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestParseException.h"

namespace pmx {

namespace {

// The text under `key`. The tree reads an object or an array as the empty text, which no
// field of a record may silently become.
std::string PlainValue(const boost::property_tree::ptree& tree, const char* key) {
    const boost::property_tree::ptree& value = tree.get_child(key);
    if (!value.empty()) throw ManifestParseException();
    return value.data();
}

}  // namespace

void TransferManifest::Read(const boost::property_tree::ptree& tree) {
    // Nothing of an earlier read survives, but a read that throws part way leaves the fields
    // before the bad one filled in.
    params = TransferParams();
    try {
        params.transferId = PlainValue(tree, "transferId");
        params.partnerId = PlainValue(tree, "partnerId");
        params.packageId = PlainValue(tree, "packageId");
        params.versionId = PlainValue(tree, "versionId");
        params.destPath = PlainValue(tree, "destPath");
        // The default makes the key optional: a record without a state reads as not completed. The
        // match is exact, so "completed" in lower case does not count either.
        params.completed = tree.get<std::string>(kStateKey, "") == kCompleted;
        if (params.completed) params.runPath = tree.get<std::string>(kRunPathKey, "");
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        throw ManifestParseException();
    }
}

void TransferManifest::Write(boost::property_tree::ptree& tree) const {
    try {
        params.Describe(tree);
        if (params.completed) {
            tree.put(kStateKey, kCompleted);
            tree.put(kRunPathKey, params.runPath);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        throw ManifestParseException();
    }
}

}  // namespace pmx
