#include <string>

#include <gtest/gtest.h>

#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustException.h"
#include "engine/trust/TrustedKeys.h"

namespace pmx {
namespace {

TEST(TrustedKeysTest, ParsesListsAndNamesTheMalformedKey) {
    const std::string a = SignerKey::Generate().PublicText();
    const std::string b = SignerKey::Generate().PublicText();

    const TrustedKeys keys = TrustedKeys::Parse(" " + a + ",\n" + b + "\t, " + a + " ");
    EXPECT_EQ(keys.Size(), 2u);
    ASSERT_NE(keys.Find(a), nullptr);
    EXPECT_EQ(keys.Find(a)->PublicText(), a);
    EXPECT_NE(keys.Find(b), nullptr);
    EXPECT_EQ(keys.Find(SignerKey::Generate().PublicText()), nullptr);
    EXPECT_TRUE(TrustedKeys::Parse(" ,\n").Empty());

    for (const std::string& bad : {a.substr(1), std::string("not-a-key"), a + "A"}) {
        try {
            TrustedKeys::Parse(b + " " + bad);
            ADD_FAILURE() << bad;
        } catch (const TrustException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("trusted key '" + bad + "' is malformed: ", 0),
                      0u)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace pmx
