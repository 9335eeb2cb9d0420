/*
 * Writes and checks signed release documents. Sign turns a payload into JSON, signs those bytes
 * and wraps both in an envelope. Verify goes the other way: it parses the envelope, looks for one
 * valid signature by a trusted key, and only then parses the payload, builds the document and
 * compares it with what the caller expected. The reading helpers throw Malformed, which Verify
 * turns into a TrustException. A verified document then vouches for manifests and chunks through
 * CheckManifest and ChunkSha256.
 */
#include "engine/trust/ReleaseDocument.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "engine/trust/Base64.h"
#include "engine/trust/Sha256.h"
#include "engine/trust/TrustException.h"
#include "platform/Json.h"

namespace pmx {
namespace {

namespace pt = boost::property_tree;
using Payload = ReleaseDocument::Payload;

constexpr char kFormat[] = "1";
// More would only make a forged document cost more to refuse.
constexpr std::size_t kMaxSignatures = 16;
constexpr std::size_t kSha256HexLength = 64;

// Thrown inside the reader, then named after the package by Verify.
struct Malformed {
    std::string why;
};

std::string Describe(const std::string& partner, const std::string& package,
                     const std::string& version) {
    return partner + "/" + package + (version.empty() ? "" : " " + version);
}

// Built from what was asked for, not from what the document claims, so it can name the package
// before anything has been parsed.
std::string Prefix(const ReleaseDocument::Expectations& expected) {
    return "release document of " +
           Describe(expected.partnerId, expected.packageId,
                    expected.versionId.empty() ? "current" : expected.versionId) +
           ": ";
}

std::string ToJson(const pt::ptree& tree) {
    std::ostringstream out;
    Json::WritePtree(out, tree);
    return out.str();
}

// Serves both the envelope and the payload; `what` tells them apart in the message. Both
// exceptions become Malformed, so the single catch in Verify covers them.
pt::ptree FromJson(const std::string& text, const char* what) {
    std::istringstream in(text);
    pt::ptree tree;
    try {
        Json::ReadPtree(in, tree);
    } catch (const pt::json_parser_error& e) {
        throw Malformed{std::string(what) + " is not JSON: " + e.message()};
    } catch (const std::range_error&) {
        throw Malformed{std::string(what) + " is not valid UTF-8"};
    }
    return tree;
}

// A property tree has no list type: children with empty keys stand for a JSON array, which is also
// what Items checks for when reading.
pt::ptree Array(const std::vector<pt::ptree>& items) {
    pt::ptree array;
    for (const auto& item : items) array.push_back({"", item});
    return array;
}

pt::ptree Value(const std::string& text) { return pt::ptree(text); }

// The reference points into `tree`, which must outlive it. A dot in `key` would be taken as a path
// separator, so keys are plain names and nested values are reached by calling this twice.
const pt::ptree& Child(const pt::ptree& tree, const std::string& key) {
    const auto child = tree.get_child_optional(key);
    if (!child) throw Malformed{"no \"" + key + "\""};
    return *child;
}

std::string Text(const pt::ptree& tree, const std::string& key) {
    const pt::ptree& child = Child(tree, key);
    // A node with children is an object or a list. Scalars carry no type in the tree, so a bare 5
    // and a quoted "5" read the same.
    if (!child.empty()) throw Malformed{"\"" + key + "\" is not a string"};
    return child.data();
}

uint64_t Number(const pt::ptree& tree, const std::string& key) {
    const std::string text = Text(tree, key);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12x" stops at the x and is refused. A sign, a leading
    // blank or a value beyond 64 bits is refused too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw Malformed{"\"" + key + "\" is not a whole number"};
    }
    return value;
}

// Upper-case hex is refused because digests are later compared as text with the lower-case output
// of Sha256::Hex.
std::string Digest(const std::string& text, const std::string& what) {
    if (text.size() != kSha256HexLength || !std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
        throw Malformed{what + " is not a SHA-256 in lower-case hex"};
    }
    return text;
}

// An array may be written as "" when empty; anything else must be a list of items.
const pt::ptree& Items(const pt::ptree& tree, const std::string& key) {
    const pt::ptree& child = Child(tree, key);
    if (child.empty() && !child.data().empty()) throw Malformed{"\"" + key + "\" is not a list"};
    // Named children mean a JSON object, not a list.
    for (const auto& item : child) {
        if (!item.first.empty()) throw Malformed{"\"" + key + "\" is not a list"};
    }
    return child;
}

pt::ptree WritePayload(const Payload& payload) {
    pt::ptree tree;
    tree.put("format", kFormat);
    tree.put("partner", payload.partnerId);
    tree.put("package", payload.packageId);
    tree.put("version", payload.versionId);
    // Numbers are written as decimal text, which Number parses back.
    tree.put("release", std::to_string(payload.releaseNumber));
    tree.put("expires", UtcTime::Format(payload.expires));
    // The dot makes a nested "manifest" object holding "sha256" and "size".
    tree.put("manifest.sha256", payload.manifestSha256);
    tree.put("manifest.size", std::to_string(payload.manifestSize));
    tree.put("chunkSize", std::to_string(payload.chunkSize));
    std::vector<pt::ptree> files;
    for (const auto& file : payload.files) {
        pt::ptree entry;
        entry.put("path", file.path);
        std::vector<pt::ptree> chunks;
        for (const auto& digest : file.chunkSha256) chunks.push_back(Value(digest));
        entry.add_child("chunks", Array(chunks));
        files.push_back(entry);
    }
    tree.add_child("files", Array(files));
    return tree;
}

// A file with an empty chunk list is accepted; ChunkSha256 then gives null for every index of it.
ReleaseDocument::File ReadFile(const pt::ptree& entry) {
    ReleaseDocument::File file{Text(entry, "path"), {}};
    for (const auto& chunk : Items(entry, "chunks")) {
        if (!chunk.second.empty()) throw Malformed{"a chunk of " + file.path + " is not a string"};
        file.chunkSha256.push_back(Digest(chunk.second.data(), "a chunk of " + file.path));
    }
    return file;
}

Payload ReadPayload(const pt::ptree& tree) {
    // Checked first, so that a payload of another format is refused for that reason and not for
    // some field it lacks or spells differently.
    if (Text(tree, "format") != kFormat) throw Malformed{"unknown format " + Text(tree, "format")};
    Payload payload;
    payload.partnerId = Text(tree, "partner");
    payload.packageId = Text(tree, "package");
    payload.versionId = Text(tree, "version");
    payload.releaseNumber = Number(tree, "release");
    const auto expires = UtcTime::Parse(Text(tree, "expires"));
    if (!expires) throw Malformed{"\"expires\" is not a UTC time"};
    payload.expires = *expires;
    payload.manifestSha256 = Digest(Text(Child(tree, "manifest"), "sha256"), "the manifest's");
    payload.manifestSize = Number(Child(tree, "manifest"), "size");
    payload.chunkSize = Number(tree, "chunkSize");
    // Callers of Signed() can therefore rely on a chunk size of at least 1.
    if (payload.chunkSize == 0) throw Malformed{"\"chunkSize\" is 0"};
    for (const auto& entry : Items(tree, "files")) payload.files.push_back(ReadFile(entry.second));
    return payload;
}

// The payload's bytes if one signature of a trusted key covers them.
std::optional<std::string> CheckSignatures(const pt::ptree& envelope, const TrustedKeys& trusted) {
    // These decoded bytes are what the signatures are checked against and what Verify parses
    // afterwards, so the content that is read is exactly the content that was signed.
    const auto payload = Base64::Decode(Text(envelope, "signed"));
    if (!payload) throw Malformed{"\"signed\" is not Base64"};
    const pt::ptree& signatures = Items(envelope, "signatures");
    // Checked before the loop, so at most 16 signature verifications are run for one document.
    if (signatures.size() > kMaxSignatures) {
        throw Malformed{"more than " + std::to_string(kMaxSignatures) + " signatures"};
    }
    for (const auto& entry : signatures) {
        const SignerKey* key = trusted.Find(Text(entry.second, "key"));
        const auto signature = Base64::Decode(Text(entry.second, "signature"));
        // One good signature is enough. An unknown key or an undecodable signature is passed over,
        // so a document can also carry signatures from keys this reader does not have. An entry
        // reached without a "key" or "signature" text still makes the document malformed.
        if (key && signature && key->Verify(*payload, *signature)) return payload;
    }
    return std::nullopt;
}

void CheckExpectations(const Payload& payload, const ReleaseDocument::Expectations& expected) {
    const std::string prefix = Prefix(expected);
    // Without this a genuinely signed document of another package or version would pass. An empty
    // expected version matches whichever version the document names.
    if (payload.partnerId != expected.partnerId || payload.packageId != expected.packageId ||
        (!expected.versionId.empty() && payload.versionId != expected.versionId)) {
        throw TrustException(prefix + "describes package " +
                             Describe(payload.partnerId, payload.packageId, payload.versionId) +
                             ", not " +
                             Describe(expected.partnerId, expected.packageId, expected.versionId));
    }
    // With 7 accepted before, 7 passes again and 6 is refused.
    if (payload.releaseNumber < expected.highestAcceptedRelease) {
        throw TrustException(prefix + "release " + std::to_string(payload.releaseNumber) +
                             " is older than release " +
                             std::to_string(expected.highestAcceptedRelease) + " already accepted");
    }
    // A document is still accepted at the exact moment it expires.
    if (expected.now > payload.expires) {
        throw TrustException(prefix + "expired on " + UtcTime::Format(payload.expires));
    }
}

}  // namespace

// Throws Malformed, which is local to this source file, so construction belongs inside the try
// block of Verify. The map holds indexes rather than pointers, so it stays right when the document
// is copied or moved.
ReleaseDocument::ReleaseDocument(Payload payload) : payload_(std::move(payload)) {
    for (std::size_t i = 0; i < payload_.files.size(); ++i) {
        // emplace leaves an existing entry alone and reports false. Refusing the duplicate keeps
        // one path from having two sets of chunk digests.
        if (!filesByPath_.emplace(payload_.files[i].path, i).second) {
            throw Malformed{"file " + payload_.files[i].path + " is listed twice"};
        }
    }
}

std::string ReleaseDocument::Sign(const Payload& payload, const std::vector<SignerKey>& keys) {
    // Serialized once: the same bytes are signed and put into the envelope. Writing the tree a
    // second time for either use would make the signatures depend on identical output.
    const std::string bytes = ToJson(WritePayload(payload));
    std::vector<pt::ptree> signatures;
    // With no keys the envelope has an empty signature list, which Verify refuses as signed by no
    // trusted key.
    for (const SignerKey& key : keys) {
        pt::ptree entry;
        entry.put("key", key.PublicText());
        entry.put("signature", Base64::Encode(key.Sign(bytes)));
        signatures.push_back(entry);
    }
    pt::ptree envelope;
    envelope.put("signed", Base64::Encode(bytes));
    envelope.add_child("signatures", Array(signatures));
    return ToJson(envelope);
}

ReleaseDocument ReleaseDocument::Verify(const std::string& bytes, const TrustedKeys& trusted,
                                        const Expectations& expected) {
    const std::string prefix = Prefix(expected);
    // Comes before parsing, so an oversized document costs no JSON work. Exactly kMaxBytes is
    // still allowed.
    if (bytes.size() > kMaxBytes) {
        throw TrustException(prefix + "malformed: " + std::to_string(bytes.size()) +
                             " bytes, more than the " + std::to_string(kMaxBytes >> 20) +
                             " MiB a release document may have");
    }
    try {
        const auto payload = CheckSignatures(FromJson(bytes, "the envelope"), trusted);
        // A TrustException is not a Malformed, so it leaves the try block with its own message.
        if (!payload) throw TrustException(prefix + "signed by no trusted key");
        ReleaseDocument document(ReadPayload(FromJson(*payload, "the signed payload")));
        // Runs after the signature check, so the package, release number and expiry it compares
        // are signed values.
        CheckExpectations(document.payload_, expected);
        return document;
    } catch (const Malformed& e) {
        throw TrustException(prefix + "malformed: " + e.why);
    }
}

// Needs the bytes as they were served: parsing the manifest and writing it again could change the
// spacing and with it the digest.
void ReleaseDocument::CheckManifest(const std::string& manifestBytes) const {
    const std::string digest = Sha256::Hex(manifestBytes);
    if (manifestBytes.size() == payload_.manifestSize && digest == payload_.manifestSha256) return;
    throw TrustException("release " + std::to_string(payload_.releaseNumber) + " of " +
                         Describe(payload_.partnerId, payload_.packageId, payload_.versionId) +
                         ": the package manifest differs from the signed one (SHA-256 " + digest +
                         ", " + std::to_string(manifestBytes.size()) + " bytes; signed: SHA-256 " +
                         payload_.manifestSha256 + ", " + std::to_string(payload_.manifestSize) +
                         " bytes)");
}

// The pointer refers to a string inside this document and must not be used after the document is
// gone. With three signed chunks, indexes 0 to 2 give a digest and 3 gives null, as does an
// unknown path.
const std::string* ReleaseDocument::ChunkSha256(const std::string& path, std::size_t index) const {
    const auto found = filesByPath_.find(path);
    if (found == filesByPath_.end()) return nullptr;
    const auto& chunks = payload_.files[found->second].chunkSha256;
    return index < chunks.size() ? &chunks[index] : nullptr;
}

}  // namespace pmx
