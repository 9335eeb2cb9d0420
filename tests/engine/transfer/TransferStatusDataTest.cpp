/*
 * Checks the JSON text that transfer payloads and works write about themselves, and the short
 * error summaries of the payloads. The first test runs a table of payloads, null manifests
 * included, through one pair of comparisons. The second builds a harness, hangs a step work on its
 * transfer and compares the two forms of the transfer's description.
 */
#include <memory>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "engine/analytics/JsonTreeWriter.h"
#include "engine/analytics/NullAnalyticsManager.h"
#include "tests/engine/transfer/TransferTestSupport.h"

namespace pmx {
namespace {

namespace pt = boost::property_tree;

std::string Text(const WorkDescriptor& descriptor) {
    pt::ptree tree;
    descriptor.Describe(tree);
    return JsonTreeWriter::ToString(tree);
}

class Located : public StandardGeolocationManifest {
public:
    const std::string& IpAddress() const override { return ip_; }
    const std::string& CodeAlpha2() const override { return country_; }

private:
    const std::string ip_ = "192.0.2.7";
    const std::string country_ = "DE";
};

// What the payloads the transfer reads write into logs and error analytics.
TEST(TransferStatusDataTest, DescribesAndSummarisesEachPayload) {
    struct Case {
        const char* name;
        std::shared_ptr<const WorkStatusData> data;
        std::string description;
        std::string summary;
    };
    test::TreeSpec spec;
    // A null geolocation and one without a country both describe themselves as "null"; only the
    // summary tells them apart, "error|10|null" against "error|10|".
    const Case cases[] = {
        {"error", TransferErrorData::Create(TransferError::ChecksumError, "crc"),
         "{\"transferError\":\"6\",\"errorMessage\":\"crc\"}\n", "error|6|crc"},
        {"package", PackageStatusData::Create(spec.Package()),
         "{\"packageId\":\"pkg\",\"partnerId\":\"p1\",\"versionId\":\"v2\"}\n", ""},
        {"no package", PackageStatusData::Create(nullptr), "{\"package\":\"null\"}\n", ""},
        {"nodes", NodeListStatusData::Create(std::make_shared<test::TestNodeList>(spec.nodes)),
         "{\"count\":\"1\"}\n", ""},
        {"no nodes", NodeListStatusData::Create(nullptr), "{\"nodes\":\"null\"}\n", ""},
        {"located", GeolocationStatusData::Create(std::make_shared<Located>()),
         "{\"ip\":\"192.0.2.7\",\"country\":\"DE\"}\n", "error|10|DE"},
        {"unknown country",
         GeolocationStatusData::Create(std::make_shared<StandardGeolocationManifest>()),
         "{\"geolocation\":\"null\"}\n", "error|10|"},
        {"no geolocation", GeolocationStatusData::Create(nullptr), "{\"geolocation\":\"null\"}\n",
         "error|10|null"},
    };
    for (const Case& c : cases) {
        // The rows share these two checks, so the case name is added to show which one failed.
        EXPECT_EQ(Text(*c.data), c.description) << c.name;
        EXPECT_EQ(c.data->ErrorSummary(), c.summary) << c.name;
    }
}

TEST(TransferWorkTest, DescribesTheTransferInFullOrByIdOnly) {
    file::posix::FilesystemImpl filesystem;
    test::RecordingLogManager log(filesystem);
    NullAnalyticsManager analytics;
    // The harness keeps using the log, the analytics and the filesystem, so it is declared after
    // them and destroyed before them.
    test::TransferHarness harness(log, analytics, filesystem);
    const std::shared_ptr<test::TestStepWork> work =
        test::TestStepWork::Create(harness.Create().WorkInterface(), nullptr, nullptr);
    pt::ptree idOnly;
    work->DescribeTransfer(idOnly, true);
    EXPECT_EQ(JsonTreeWriter::ToString(idOnly), "{\"transferId\":\"t-1\"}\n");
    // Params() sets the partner and the package but neither a version nor a destination, and those
    // two come out as "?".
    pt::ptree full;
    work->DescribeTransfer(full, false);
    EXPECT_EQ(JsonTreeWriter::ToString(full),
              "{\"transferId\":\"t-1\",\"partnerId\":\"p1\",\"packageId\":\"pkg\","
              "\"versionId\":\"?\",\"destPath\":\"?\"}\n");
}

}  // namespace
}  // namespace pmx
