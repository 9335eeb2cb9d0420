/*
 * Tests how release documents are signed and verified, and how a manifest is checked against one.
 * A document is a JSON envelope that carries the payload in Base64 beside a list of signatures
 * over the payload's raw bytes. Publisher supplies the keys and a good payload; the helpers take a
 * document apart or build an altered one, so that a case can choose whether a valid signature
 * covers the alteration. The first test sends a table of documents through Verify, and the other
 * two look at what a verified document holds and which manifests it takes.
 */
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/trust/Base64.h"
#include "engine/trust/ReleaseDocument.h"
#include "engine/trust/Sha256.h"
#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustException.h"
#include "engine/trust/TrustedKeys.h"
#include "engine/trust/UtcTime.h"

namespace pmx {
namespace {

using Expectations = ReleaseDocument::Expectations;
using Payload = ReleaseDocument::Payload;

// The final newline belongs to the signed bytes: the size is 54 with it, and a manifest without it
// would not match.
const std::string kManifest = "<package><id>app</id><version>1.2</version></package>\n";

// The text must be a time that Parse understands, as the result is dereferenced without a check.
UtcTime::Point At(const std::string& text) { return *UtcTime::Parse(text); }

// An envelope around any payload bytes with one signature said to be `keyText`'s.
std::string Envelope(const std::string& payload, const std::string& keyText,
                     const std::string& signature) {
    // The key text goes into the JSON as it stands, so it must not need escaping. The payload and
    // the signature are Base64 encoded and may hold any bytes.
    return R"({"signed":")" + Base64::Encode(payload) + R"(","signatures":[{"key":")" + keyText +
           R"(","signature":")" + Base64::Encode(signature) + "\"}]}";
}

// Any payload bytes, signed as a publisher would.
std::string Envelope(const std::string& payload, const SignerKey& key) {
    // Signs whatever it is given, which lets a malformed payload pass the signature check and
    // reach the checks behind it.
    return Envelope(payload, key.PublicText(), key.Sign(payload));
}

// The signed payload bytes of a document made by ReleaseDocument::Sign.
std::string SignedBytes(const std::string& document) {
    // Cases alter or reuse these exact bytes. Writing the payload out again from its fields could
    // change the text, and the old signature would no longer fit.
    std::istringstream in(document);
    boost::property_tree::ptree envelope;
    boost::property_tree::read_json(in, envelope);
    return *Base64::Decode(envelope.get<std::string>("signed"));
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    // A pattern that is not found fails the test, since the case would otherwise run on unaltered
    // text. EXPECT_NE does not leave the function, so the position is tested again below: replace
    // would throw on npos.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// `document` with its one signature given 17 times.
std::string TooManySignatures(const std::string& document) {
    // The first '[' and the last ']' enclose the signature list, because Base64 text contains
    // neither character.
    const auto begin = document.find('[') + 1;
    const std::string one = document.substr(begin, document.rfind(']') - begin);
    std::string many = one;
    // The loop adds 16 copies to the first one, which makes 17, one more than the 16 allowed.
    for (int i = 1; i < 17; ++i) many += "," + one;
    return document.substr(0, begin) + many + document.substr(document.rfind(']'));
}

// A publisher during a change of keys, with a stranger whose key is left out of Both(). The keys
// are generated anew for each instance, so documents made by different instances do not verify
// against each other's keys.
struct Publisher {
    SignerKey oldKey = SignerKey::Generate();
    SignerKey newKey = SignerKey::Generate();
    SignerKey stranger = SignerKey::Generate();
    Payload payload;

    Publisher() {
        payload.partnerId = "acme";
        payload.packageId = "app";
        payload.versionId = "1.2";
        payload.releaseNumber = 5;
        payload.expires = At("2030-01-01T00:00:00Z");
        payload.manifestSha256 = Sha256::Hex(kManifest);
        payload.manifestSize = kManifest.size();
        payload.chunkSize = 4;
        // With a chunk size of 4, a.txt stands for the six bytes "abcdef", cut into "abcd" and
        // "ef". The second file has a non-ASCII name in UTF-8 and no chunks, which covers both in
        // one entry.
        payload.files = {{"a.txt", {Sha256::Hex("abcd"), Sha256::Hex("ef")}},
                         {"dir/caf\xC3\xA9", {}}};
    }

    // Signs the payload as it is at the time of the call, so a change to it shows up only in
    // documents made afterwards.
    std::string Signed(const std::vector<SignerKey>& keys) const {
        return ReleaseDocument::Sign(payload, keys);
    }
    std::string Good() const { return Signed({newKey}); }
    TrustedKeys Both() const {
        return TrustedKeys::Parse(oldKey.PublicText() + "," + newKey.PublicText());
    }
};

// Agrees with Publisher's payload: the time is seven months before the expiry, and 0 as the
// highest accepted release lets release 5 through.
Expectations Expected() { return {"acme", "app", "1.2", At("2029-06-01T00:00:00Z"), 0}; }

TEST(ReleaseDocumentTest, AcceptsGoodDocumentsAndRefusesEachAttackSayingWhy) {
    const Publisher p;
    const std::string good = p.Good();
    const std::string signedBytes = SignedBytes(good);
    const std::string trustedName = p.newKey.PublicText();
    std::string flipped = p.newKey.Sign(signedBytes);
    // Flips a single bit, so the signature keeps its length and only its value is wrong.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);

    // Tampered cases keep a signature that does not fit the bytes, while the malformed payloads
    // are signed anew with a trusted key, so their error comes from the payload and not from the
    // signature. Both limits are tested on each side: the expiry second itself is accepted and one
    // second later is refused; release 5 is accepted when 5 is the highest so far and refused when
    // 6 is. The oversized document is one byte beyond 64 MiB, 67108864 + 1.
    const struct {
        const char* what;
        std::string document;
        TrustedKeys trusted;
        // Changes the expectations for this case; an empty function leaves them as Expected() made
        // them.
        std::function<void(Expectations&)> expect;
        // Empty when the document must be accepted.
        std::string error;
    } cases[] = {
        {"good", good, p.Both(), {}, ""},
        {"old key while both are trusted", p.Signed({p.oldKey}), p.Both(), {}, ""},
        {"old key once removed",
         p.Signed({p.oldKey}),
         TrustedKeys::Parse(p.newKey.PublicText()),
         {},
         "signed by no trusted key"},
        {"a stranger's key", p.Signed({p.stranger}), p.Both(), {}, "signed by no trusted key"},
        {"a stranger's and a trusted signature",
         p.Signed({p.stranger, p.newKey}),
         p.Both(),
         {},
         ""},
        {"no trusted keys at all", good, TrustedKeys(), {}, "signed by no trusted key"},
        {"as signed, rebuilt", Envelope(signedBytes, p.newKey), p.Both(), {}, ""},
        {"tampered payload",
         Envelope(Replace(signedBytes, "\"release\":\"5\"", "\"release\":\"9\""), trustedName,
                  p.newKey.Sign(signedBytes)),
         p.Both(),
         {},
         "signed by no trusted key"},
        {"tampered signature",
         Envelope(signedBytes, trustedName, flipped),
         p.Both(),
         {},
         "signed by no trusted key"},
        {"a stranger's signature under a trusted key's name",
         Envelope(signedBytes, trustedName, p.stranger.Sign(signedBytes)),
         p.Both(),
         {},
         "signed by no trusted key"},
        {"expired", good, p.Both(), [](Expectations& e) { e.now = At("2030-01-01T00:00:01Z"); },
         "expired on 2030-01-01T00:00:00Z"},
        {"at its expiry", good, p.Both(),
         [](Expectations& e) { e.now = At("2030-01-01T00:00:00Z"); }, ""},
        {"rollback", good, p.Both(), [](Expectations& e) { e.highestAcceptedRelease = 6; },
         "release 5 is older than release 6 already accepted"},
        {"the release already accepted", good, p.Both(),
         [](Expectations& e) { e.highestAcceptedRelease = 5; }, ""},
        {"another partner's", good, p.Both(), [](Expectations& e) { e.partnerId = "evil"; },
         "describes package acme/app 1.2, not evil/app 1.2"},
        {"another package's", good, p.Both(), [](Expectations& e) { e.packageId = "other"; },
         "describes package acme/app 1.2, not acme/other 1.2"},
        {"another version's", good, p.Both(), [](Expectations& e) { e.versionId = "1.1"; },
         "describes package acme/app 1.2, not acme/app 1.1"},
        {"the current version's", good, p.Both(), [](Expectations& e) { e.versionId.clear(); }, ""},
        {"not JSON", "{\"signed\":", p.Both(), {}, "malformed: the envelope is not JSON"},
        {"no signatures",
         R"({"signed":")" + Base64::Encode(signedBytes) + "\"}",
         p.Both(),
         {},
         "malformed: no \"signatures\""},
        {"payload not Base64",
         R"({"signed":"a b=","signatures":[{"key":")" + trustedName + R"(","signature":""}]})",
         p.Both(),
         {},
         "malformed: \"signed\" is not Base64"},
        {"oversized",
         std::string(ReleaseDocument::kMaxBytes + 1, ' '),
         p.Both(),
         {},
         "malformed: 67108865 bytes, more than the 64 MiB"},
        {"signed payload not JSON",
         Envelope("[1,", p.newKey),
         p.Both(),
         {},
         "malformed: the signed payload is not JSON"},
        {"signed payload without a release number",
         Envelope(Replace(signedBytes, "\"release\":\"5\",", ""), p.newKey),
         p.Both(),
         {},
         "malformed: no \"release\""},
        {"signed payload with chunks of no size",
         Envelope(Replace(signedBytes, "\"chunkSize\":\"4\"", "\"chunkSize\":\"0\""), p.newKey),
         p.Both(),
         {},
         "malformed: \"chunkSize\" is 0"},
        {"signed payload listing a file twice",
         Envelope(Replace(signedBytes, "\"path\":\"a.txt\"", "\"path\":\"dir/caf\xC3\xA9\""),
                  p.newKey),
         p.Both(),
         {},
         "malformed: file dir/caf\xC3\xA9 is listed twice"},
        {"too many signatures",
         TooManySignatures(good),
         p.Both(),
         {},
         "malformed: more than 16 signatures"},
        {"signed payload with a bad chunk digest",
         Envelope(Replace(signedBytes, Sha256::Hex("ef"), "xyz"), p.newKey),
         p.Both(),
         {},
         "malformed: a chunk of a.txt is not a SHA-256"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so that one case's change does not leak into the next.
        Expectations expected = Expected();
        if (c.expect) c.expect(expected);
        std::string error;
        try {
            // An accepted document leaves the error empty. Only TrustException is caught, so a
            // refusal with another type of exception fails the test.
            ReleaseDocument::Verify(c.document, c.trusted, expected);
        } catch (const TrustException& e) {
            error = e.what();
        }
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.what;
            continue;
        }
        // The table holds just the telling part of the message, hence the search for a substring.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        const std::string package = expected.versionId.empty() ? "current" : expected.versionId;
        // Searching backwards from position 0 finds the text only at the very start. The prefix
        // names the package that was expected, not the one in the document: for "another
        // partner's" it reads "release document of evil/app 1.2: ".
        EXPECT_EQ(error.rfind("release document of " + expected.partnerId + "/" +
                                  expected.packageId + " " + package + ": ",
                              0),
                  0u)
            << c.what << ": " << error;
    }
}

TEST(ReleaseDocumentTest, VerifiedDocumentCarriesWhatWasSigned) {
    const Publisher p;
    const ReleaseDocument document = ReleaseDocument::Verify(p.Good(), p.Both(), Expected());
    const Payload& got = document.Signed();
    EXPECT_EQ(got.partnerId, "acme");
    EXPECT_EQ(got.packageId, "app");
    EXPECT_EQ(got.versionId, "1.2");
    EXPECT_EQ(got.releaseNumber, 5u);
    EXPECT_EQ(got.expires, p.payload.expires);
    EXPECT_EQ(got.manifestSize, kManifest.size());
    EXPECT_EQ(got.chunkSize, 4u);
    // ASSERT stops the test here if the count is wrong, because files[1] is read next.
    ASSERT_EQ(got.files.size(), 2u);
    EXPECT_EQ(got.files[1].path, "dir/caf\xC3\xA9");
    EXPECT_TRUE(got.files[1].chunkSha256.empty());

    // Chunks are counted from 0, so index 1 is the digest of "ef".
    ASSERT_NE(document.ChunkSha256("a.txt", 1), nullptr);
    EXPECT_EQ(*document.ChunkSha256("a.txt", 1), Sha256::Hex("ef"));
    // The lookup gives null for an index past the last chunk, for a listed file without chunks and
    // for a file that is not listed.
    EXPECT_EQ(document.ChunkSha256("a.txt", 2), nullptr);
    EXPECT_EQ(document.ChunkSha256("dir/caf\xC3\xA9", 0), nullptr);
    EXPECT_EQ(document.ChunkSha256("b.txt", 0), nullptr);
}

TEST(ReleaseDocumentTest, ManifestMustBeTheSignedBytes) {
    const Publisher p;
    const ReleaseDocument document = ReleaseDocument::Verify(p.Good(), p.Both(), Expected());
    EXPECT_NO_THROW(document.CheckManifest(kManifest));

    std::string oneByte = kManifest;
    // Turns "<package>" into "<Package>" at the same length, so only the digest can show the
    // difference.
    oneByte[1] = 'P';
    // Besides the changed byte, these are one byte longer, one byte shorter and empty: 55, 53 and
    // 0 bytes against the signed 54.
    for (const std::string& forged :
         {oneByte, kManifest + " ", kManifest.substr(1), std::string()}) {
        std::string error;
        try {
            document.CheckManifest(forged);
        } catch (const TrustException& e) {
            error = e.what();
        }
        // The whole message is compared, with the digest and size of the bytes passed in first and
        // the signed ones after them. If nothing is thrown, the error stays empty and the
        // comparison fails.
        EXPECT_EQ(error,
                  "release 5 of acme/app 1.2: the package manifest differs from the signed "
                  "one (SHA-256 " +
                      Sha256::Hex(forged) + ", " + std::to_string(forged.size()) +
                      " bytes; signed: SHA-256 " + Sha256::Hex(kManifest) + ", " +
                      std::to_string(kManifest.size()) + " bytes)");
    }
}

}  // namespace
}  // namespace pmx
