/*
 * Checks which clients a package's country policy lets through, by initializing a transfer against
 * the harness's server. The policy comes with the package and the country from the geolocation
 * service, and the outcome is read in two places: the transfer's status and the completions
 * recorded for the geofence. A client let through reaches Initialized, and one refused stays in
 * Initializing with a fatal restriction error. When a whitelist meets an unknown country, the
 * transfer stops with a retryable network error and the geofence records nothing.
 */
#include <gtest/gtest.h>

#include "engine/manifest/GeolocationManifest.h"
#include "engine/transfer/GeolocationStatusData.h"
#include "engine/transfer/TransferStatusData.h"
#include "tests/engine/works/AcquisitionHarness.h"
#include "tests/support/http/ClosedPort.h"

namespace pmx {
namespace {

using namespace std::chrono_literals;
using test::AcquisitionHarness;
using test::GeolocationJson;
using test::HttpFault;
using test::VersionXml;
using S = TransferState;
using E = TransferError;

// Down answers with status 503, Slow answers after the client has given up, and Refused has
// nothing listening at the address, so its requests do not reach the test server.
enum class Service { Answers, Down, Slow, Refused };

TEST(GeofenceTest, CountryPolicies) {
    const std::string whitelist = VersionXml("Whitelist", {"DE", "FR"});
    const std::string blacklist = VersionXml("Blacklist", {"US"});
    // Outlives the loop, because the Refused case reads its address while configuring each
    // harness.
    test::ClosedPort closed;
    // The two policies treat an unknown country in opposite ways: a blacklist lets the client
    // through, a whitelist does not. Codes are compared by case, so fr is refused where FR is
    // listed, and us passes where US is banned. A refusal's summary ends with the code just as the
    // service sent it.
    const struct {
        const char* name;
        std::string version;
        Service service;
        std::string answer;
        E error;
        bool retryable;
        // The geofence's error summary when it refused; empty when it let the client through.
        std::string summary;
    } cases[] = {
        {"whitelisted country", whitelist, Service::Answers, GeolocationJson("FR"), E::None, false,
         ""},
        {"whitelist compares exactly", whitelist, Service::Answers, GeolocationJson("fr"),
         E::LocationRestricted, false, "error|10|Geofence|fr"},
        {"country not on the whitelist", whitelist, Service::Answers, GeolocationJson("US"),
         E::LocationRestricted, false, "error|10|Geofence|US"},
        {"empty whitelist", VersionXml("Whitelist", {}), Service::Answers, GeolocationJson("FR"),
         E::LocationRestricted, false, "error|10|Geofence|FR"},
        {"blacklisted country", blacklist, Service::Answers, GeolocationJson("US"),
         E::LocationRestricted, false, "error|10|Geofence|US"},
        {"country not on the blacklist", blacklist, Service::Answers, GeolocationJson("CA"),
         E::None, false, ""},
        {"blacklist compares exactly", blacklist, Service::Answers, GeolocationJson("us"), E::None,
         false, ""},
        {"no policy, garbage answer", "", Service::Answers, "<html/>", E::None, false, ""},
        {"policy None, service down", VersionXml("None", {"US"}), Service::Down, "", E::None, false,
         ""},
        {"blacklist, service down", blacklist, Service::Down, "", E::None, false, ""},
        {"blacklist, slow service", blacklist, Service::Slow, "", E::None, false, ""},
        {"blacklist, code not two letters", blacklist, Service::Answers, GeolocationJson("U|S"),
         E::None, false, ""},
        // An unknown country on a whitelist is the service's failure, not the client's.
        {"whitelist, service down", whitelist, Service::Down, "", E::NetworkError, true, ""},
        {"whitelist, slow service", whitelist, Service::Slow, "", E::NetworkError, true, ""},
        {"whitelist, service refuses connections", whitelist, Service::Refused, "", E::NetworkError,
         true, ""},
        {"whitelist, garbage answer", whitelist, Service::Answers, "{\"ip\":", E::NetworkError,
         true, ""},
        {"whitelist, code not two letters", whitelist, Service::Answers, GeolocationJson("FRA"),
         E::NetworkError, true, ""},
        {"whitelist, no code", whitelist, Service::Answers, GeolocationJson(""), E::NetworkError,
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AcquisitionHarness harness([&](TransferConfig& config) {
            // Keeps the Slow cases short: the request gives up well before the delay of 5 seconds
            // ends.
            config.geolocationTimeout = 1;
            // A server fault takes effect only after a connection is accepted, so a refused
            // connection needs another address in the configuration.
            if (c.service == Service::Refused) {
                config.geolocationUrl = "http://" + closed.HostPort() + test::kGeolocationPath;
            }
        });
        harness.ServeAll(test::PackageXml(c.version), c.answer);
        // Faults have to be in place before Initialize() starts the requests.
        if (c.service == Service::Down) {
            harness.server.AddFault(HttpFault::Status(test::kGeolocationPath, 503));
        } else if (c.service == Service::Slow) {
            harness.server.AddFault(HttpFault::Delay(test::kGeolocationPath, 5s));
        }
        harness.Create().Initialize();

        if (c.error == E::None) {
            ASSERT_TRUE(harness.WaitForStatus(S::Initialized, E::None));
            // Waits before reading the first status, since reading from an empty list would be
            // undefined. This also shows that the geofence ran and passed where there is no policy
            // or the country stayed unknown.
            ASSERT_TRUE(harness.geofence.WaitForCompletions(1));
            EXPECT_EQ(harness.geofence.Statuses()[0].result, WorkResult::Success);
            continue;
        }
        ASSERT_TRUE(harness.WaitForStatus(S::Initializing, c.error, c.retryable));
        if (c.retryable) {
            // The geofence never judged an unknown country.
            EXPECT_TRUE(harness.geofence.Statuses().empty());
            // A failed request is made once more before the error is reported, so the server
            // counts two. Refused connections go to the other address and leave its count at 0.
            EXPECT_EQ(harness.Requests(test::kGeolocationPath),
                      c.service == Service::Refused ? 0u : 2u);
            continue;
        }
        ASSERT_TRUE(harness.geofence.WaitForCompletions(1));
        const WorkStatus status = harness.geofence.Statuses()[0];
        EXPECT_EQ(status.result, WorkResult::FatalError);
        // Stops the test on null, since the next line uses the data.
        ASSERT_TRUE(status.data);
        EXPECT_EQ(status.data->ErrorSummary(), c.summary);
    }
}

// A whitelisted package whose geolocation failed is retried by the user once the service is
// back, and the geolocation is asked for again.
TEST(GeofenceTest, RetryAfterTheServiceRecoversAdmitsTheClient) {
    AcquisitionHarness harness;
    harness.ServeAll(test::PackageXml(VersionXml("Whitelist", {"FR"})), GeolocationJson("FR"));
    // The fault stays until it is cleared, so the automatic second request fails as well.
    harness.server.AddFault(HttpFault::Status(test::kGeolocationPath, 503));
    harness.Create().Initialize();
    ASSERT_TRUE(harness.WaitForStatus(S::Initializing, E::NetworkError, true));

    // Cleared before the retry, which would otherwise meet the same 503.
    harness.server.ClearFaults();
    harness.Transfer().Retry();
    ASSERT_TRUE(harness.WaitForStatus(S::Initialized, E::None));
    // The country is now known to the transfer, so the client was admitted as a listed one.
    EXPECT_EQ(harness.Transfer().WorkInterface()->Geolocation()->CodeAlpha2(), "FR");
    // Two requests from the failed initialization and one from the retry make 3. A count of 2
    // would mean that the retry never asked again.
    EXPECT_EQ(harness.Requests(test::kGeolocationPath), 3u);
}

}  // namespace
}  // namespace pmx
