#include <string>

#include <gtest/gtest.h>

#include "engine/trust/Sha256.h"

namespace pmx {
namespace {

TEST(Sha256Test, KnownDigestsWholeAndInPieces) {
    EXPECT_EQ(Sha256::Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    const std::string expected = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(Sha256::Hex(abc), expected);

    Sha256 digest;
    digest.Update("a", 1);
    digest.Update("bc", 2);
    EXPECT_EQ(digest.Finish(), expected);
    // Finish starts a new digest.
    digest.Update(abc.data(), abc.size());
    EXPECT_EQ(digest.Finish(), expected);
}

}  // namespace
}  // namespace pmx
