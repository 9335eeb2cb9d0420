// Transfer records as a later process finds them on disk. Any file under a transfer's name
// either restores a record or nothing; a record restores only when the file is no longer than a
// record may be and each of the five identity keys holds a plain value (never an object or an
// array), and what it restores is stored again as a compact record that restores the same
// (completion included).
// The input also gives five values to store: valid UTF-8 values read back unchanged, and a
// store that fails leaves the record before it in place.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzUtf8.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include <boost/property_tree/ptree.hpp>

#include "engine/service/JsonTempFileManifestStore.h"
#include "engine/service/TransferManifest.h"
#include "file/posix/FilesystemImpl.h"

using namespace pmx;

namespace {

constexpr char kId[] = "0123456789abcdef0123456789abcdef";
constexpr std::array<const char*, 5> kKeys = {"transferId", "partnerId", "packageId", "versionId",
                                              "destPath"};
// Written JSON takes at most six bytes per byte of a value (a control character as \u00XX).
constexpr std::size_t kMaxGrowth = 6;
constexpr std::size_t kRecordFrame = 128;

struct Records {
    fuzz::ScratchFolder scratch;
    file::posix::FilesystemImpl filesystem;
    JsonTempFileManifestStore<TransferManifest> store{scratch.Path().string(), filesystem};
    // The store's own reading of JSON text, for looking at the tree it restored from.
    JsonTempFileManifestStoreImpl json{scratch.Path().string(), filesystem};
    const std::string file = (scratch.Path() / (std::string(kId) + ".json")).string();
};

Records& TheRecords() {
    static Records records;
    return records;
}

std::array<std::string, 5> Fields(const TransferParams& params) {
    return {params.transferId, params.partnerId, params.packageId, params.versionId,
            params.destPath};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    PMX_FUZZ_CHECK(out.flush());
}

// The tree of a JSON text as the store reads it; false when it reads none.
bool Parse(Records& records, const std::string& text, boost::property_tree::ptree& tree) {
    std::stringstream in(text);
    try {
        records.json.ReadManifestPtree(in, tree);
        return true;
    } catch (...) {
        return false;
    }
}

// Restores the record in the file; on success, checks it and stores it again.
void CheckRestore(Records& records, std::string_view input) {
    WriteFile(records.file, input);
    TransferManifest record;
    if (!records.store.Get(kId, record)) return;
    PMX_FUZZ_CHECK(input.size() <= TempFileManifestStoreImpl::kMaxDocumentBytes);
    boost::property_tree::ptree tree;
    PMX_FUZZ_CHECK(Parse(records, std::string(input), tree));
    for (const char* key : kKeys) {
        const auto value = tree.get_child_optional(key);
        PMX_FUZZ_CHECK(value && value->empty());
    }

    PMX_FUZZ_CHECK(records.store.Put(kId, record));
    const std::string written = ReadFile(records.file);
    PMX_FUZZ_CHECK(written.find('\n') == written.size() - 1);
    boost::property_tree::ptree again;
    PMX_FUZZ_CHECK(Parse(records, written, again));
    // A completed record keeps its completion and run path after the five keys.
    PMX_FUZZ_CHECK(again.size() == kKeys.size() + (record.params.completed ? 2 : 0));
    auto child = again.begin();
    for (const char* key : kKeys) {
        PMX_FUZZ_CHECK(child->first == key && child->second.empty());
        ++child;
    }
    PMX_FUZZ_CHECK(!record.params.completed ||
                   (child->first == TransferManifest::kStateKey &&
                    child->second.data() == TransferManifest::kCompleted));
    TransferManifest reread;
    PMX_FUZZ_CHECK(records.store.Get(kId, reread));
    PMX_FUZZ_CHECK(Fields(reread.params) == Fields(record.params));
    PMX_FUZZ_CHECK(reread.params.completed == record.params.completed);
    PMX_FUZZ_CHECK(reread.params.runPath == record.params.runPath);
}

// Stores the five values split from the input at each 0x1F byte ("?" for missing ones).
void CheckStore(Records& records, std::string_view input) {
    TransferParams params;
    std::array<std::string*, 5> fields = {&params.transferId, &params.partnerId, &params.packageId,
                                          &params.versionId, &params.destPath};
    bool utf8 = true;
    std::size_t bytes = 0;
    for (std::string* field : fields) {
        if (input.empty()) break;
        const std::size_t end = std::min(input.find('\x1f'), input.size());
        *field = std::string(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
        utf8 = utf8 && fuzz::IsUtf8(*field);
        bytes += field->size();
    }
    const std::string before = ReadFile(records.file);
    if (!records.store.Put(kId, TransferManifest(params))) {
        // Refused only what is not text or could make a record too long to read back.
        PMX_FUZZ_CHECK(!utf8 || bytes * kMaxGrowth + kRecordFrame >
                                    TempFileManifestStoreImpl::kMaxDocumentBytes);
        PMX_FUZZ_CHECK(ReadFile(records.file) == before);
        return;
    }
    PMX_FUZZ_CHECK(utf8);
    TransferManifest stored;
    PMX_FUZZ_CHECK(records.store.Get(kId, stored));
    PMX_FUZZ_CHECK(Fields(stored.params) == Fields(params));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Records& records = TheRecords();
    CheckRestore(records, input);
    CheckStore(records, input);
    return 0;
}
