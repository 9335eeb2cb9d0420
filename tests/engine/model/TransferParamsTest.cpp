/*
 * Pins what TransferParams writes into a property tree and which defaults its remaining fields
 * have. Describe's output is flattened to a list of pairs, so a missing, extra, repeated or
 * reordered key fails the comparison.
 */
#include <gtest/gtest.h>

#include "engine/model/TransferParams.h"

namespace pmx {
namespace {

// Iterating a ptree follows insertion order and keeps duplicate keys. Just the direct children's
// own data is copied; anything nested below them would go unnoticed.
std::vector<std::pair<std::string, std::string>> Entries(const boost::property_tree::ptree& tree) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& child : tree) entries.emplace_back(child.first, child.second.data());
    return entries;
}

TEST(TransferParamsTest, DefaultDescribesEveryKeyAsUnspecified) {
    boost::property_tree::ptree tree;
    TransferParams().Describe(tree);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"transferId", "?"}, {"partnerId", "?"}, {"packageId", "?"},
        {"versionId", "?"},  {"destPath", "?"},
    };
    EXPECT_EQ(Entries(tree), expected);
}

TEST(TransferParamsTest, DescribesLiveValuesInFixedOrder) {
    TransferParams params;
    params.SetPartnerId("partner").SetPackageId("package").SetVersionId("1.2");
    params.transferId = "t-1";
    // The escapes are the UTF-8 bytes of an accented letter, which must come out unchanged. Each
    // escape ends at the following backslash, "t" or ".", none being a hex digit.
    params.destPath = "/home/user/Applications/\xC3\xA9t\xC3\xA9.app";
    boost::property_tree::ptree tree;
    params.Describe(tree);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"transferId", "t-1"},
        {"partnerId", "partner"},
        {"packageId", "package"},
        {"versionId", "1.2"},
        {"destPath", "/home/user/Applications/\xC3\xA9t\xC3\xA9.app"},
    };
    EXPECT_EQ(Entries(tree), expected);

    // A fresh tree is needed, since the first already holds a transferId.
    boost::property_tree::ptree idOnly;
    params.DescribeTransferId(idOnly);
    EXPECT_EQ(Entries(idOnly),
              (std::vector<std::pair<std::string, std::string>>{{"transferId", "t-1"}}));
}

TEST(TransferParamsTest, DefaultsOfTheUndescribedFields) {
    const TransferParams params;
    EXPECT_FALSE(params.restored);
    EXPECT_TRUE(params.preallocate);
    EXPECT_EQ(params.mode, TransferMode::Download);
}

}  // namespace
}  // namespace pmx
