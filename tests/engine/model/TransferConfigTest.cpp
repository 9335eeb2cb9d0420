/*
 * Checks the defaults of a fresh TransferConfig. Thread counts are tested first as a pure function
 * of a given hardware count, then through the constructor with this machine's count. The endpoint
 * test parses each URL, so scheme, host and path are judged separately.
 */
#include <limits>
#include <thread>

#include <Poco/URI.h>
#include <gtest/gtest.h>

#include "engine/model/TransferConfig.h"

namespace pmx {
namespace {

TEST(TransferConfigTest, ThreadDefaultsFollowHardwareThreads) {
    // Expected is twice the hardware count, held between 12 and 32: 6 gives 12, 7 gives 14, 16
    // gives 32. The lazy capacity is double that result, so 24 to 64.
    struct Case {
        uint64_t hardwareThreads;
        uint64_t expectedThreads;
    } cases[] = {
        {0, 12},  // unknown count counts as one
        {1, 12},  {2, 12},  {6, 12},
        {7, 14},  {8, 16},  {15, 30},
        {16, 32}, {32, 32}, {std::numeric_limits<uint64_t>::max(), 32},
    };
    for (const auto& c : cases) {
        const ThreadDefaults defaults = DefaultThreadCounts(c.hardwareThreads);
        EXPECT_EQ(defaults.workerThreads, c.expectedThreads) << c.hardwareThreads;
        EXPECT_EQ(defaults.workflowConcurrency, c.expectedThreads) << c.hardwareThreads;
        EXPECT_EQ(defaults.lazyCapacity, 2 * c.expectedThreads) << c.hardwareThreads;
    }
}

TEST(TransferConfigTest, ConstructorUsesThisMachinesThreadDefaults) {
    // hardware_concurrency() may return 0 when the count is unknown; the expectation then becomes
    // 12, so the test holds on any machine.
    const ThreadDefaults expected = DefaultThreadCounts(std::thread::hardware_concurrency());
    const TransferConfig config;
    EXPECT_EQ(config.workerThreads, expected.workerThreads);
    EXPECT_EQ(config.workflowConcurrency, expected.workflowConcurrency);
    EXPECT_EQ(config.lazyCapacity, expected.lazyCapacity);
}

// An engine nobody configured must not be able to reach a real host.
TEST(TransferConfigTest, MakersEndpointsAreUnreachableByDefault) {
    const TransferConfig config;
    const auto endsWithInvalid = [](const std::string& host) {
        const std::string suffix = ".invalid";
        // The strict comparison demands a name before the suffix and keeps the subtraction from
        // wrapping on shorter hosts.
        return host.size() > suffix.size() &&
               host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    EXPECT_TRUE(endsWithInvalid(config.manifestHost)) << config.manifestHost;
    EXPECT_EQ(config.manifestHost.find('/'), std::string::npos) << "a bare host";

    struct Case {
        std::string url;
        std::string path;
    } cases[] = {
        {config.geolocationUrl, "/geo-location"},
        {config.transferAnalyticsUrl, ""},
        {config.eventAnalyticsUrl, ""},
    };
    for (const auto& c : cases) {
        const Poco::URI uri(c.url);
        EXPECT_EQ(uri.getScheme(), "http") << c.url;
        EXPECT_TRUE(endsWithInvalid(uri.getHost())) << c.url;
        EXPECT_EQ(uri.getPath(), c.path) << c.url;
    }
}

}  // namespace
}  // namespace pmx
