#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustException.h"
#include "tests/file/FileTestSupport.h"

namespace pmx {
namespace {

using file::test::TempFolder;

TEST(SignerKeyTest, PublicTextRoundTripsAndMalformedKeysAreRefused) {
    const SignerKey key = SignerKey::Generate();
    const std::string text = key.PublicText();
    EXPECT_EQ(text.size(), 44u);
    const SignerKey publicKey = SignerKey::FromPublicText(text);
    EXPECT_FALSE(publicKey.HasPrivate());
    EXPECT_TRUE(publicKey.Verify("data", key.Sign("data")));
    EXPECT_FALSE(publicKey.Verify("datA", key.Sign("data")));
    EXPECT_THROW(publicKey.Sign("data"), TrustException);

    const std::string malformed[] = {
        "",
        text.substr(0, 43),
        text.substr(0, 43) + "A",   // no padding: not 32 bytes
        "!" + text.substr(1),       // not Base64
        text.substr(0, 42) + "==",  // 31 bytes
        " " + text.substr(0, 43),
        text + "\n",
    };
    for (const auto& bad : malformed) {
        EXPECT_THROW(SignerKey::FromPublicText(bad), TrustException) << bad;
    }
}

TEST(SignerKeyTest, PrivateKeyFileIsOwnerOnlyAndNeverReplaced) {
    TempFolder folder;
    const SignerKey key = SignerKey::Generate();
    key.WritePrivate(folder / "signer.pem");
    struct stat info {};
    ASSERT_EQ(::stat((folder / "signer.pem").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(SignerKey::ReadPrivate(folder / "signer.pem").PublicText(), key.PublicText());
    EXPECT_THROW(SignerKey::Generate().WritePrivate(folder / "signer.pem"), TrustException);
    EXPECT_EQ(SignerKey::ReadPrivate(folder / "signer.pem").PublicText(), key.PublicText());
    folder.Write("not-a-key.pem", "hello");
    EXPECT_THROW(SignerKey::ReadPrivate(folder / "not-a-key.pem"), TrustException);
}

}  // namespace
}  // namespace pmx
