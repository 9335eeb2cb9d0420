/*
 * Runs a transfer's manifest acquisition against a test HTTP server and checks what comes of it:
 * stored documents, a transfer error, or a prompt stop. The tests that break something keep one
 * order: serve the good documents, add the fault, then start, because requests can go out as soon
 * as the transfer or work runs. Three tests drive the whole transfer through Initialize, Retry,
 * Pause and Resume and read its status, while the last runs the manifest works one by one on
 * threads of their own. The server's log of captured requests is the common evidence: its counts
 * tell a retry from a first attempt and show when nothing was sent.
 */
#include <future>
#include <set>

#include <gtest/gtest.h>

#include "engine/manifest/GeolocationManifest.h"
#include "engine/manifest/NodeListManifest.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/works/GetNodeListWork.h"
#include "engine/works/GetPackageManifestWork.h"
#include "tests/engine/works/AcquisitionHarness.h"
#include "tests/support/http/ClosedPort.h"

namespace pmx {
namespace {

using test::AcquisitionHarness;
using test::HttpFault;
using S = TransferState;
using E = TransferError;

TEST(ManifestAcquisitionTest, AcquiresAndStoresTheThreeDocuments) {
    AcquisitionHarness harness;
    harness.ServeAll();
    harness.Create().Initialize();
    ASSERT_TRUE(harness.WaitForStatus(S::Initialized, E::None));

    // The documents are read back through the interface the works store them in. The assertion on
    // the next line has to stop the test if one is missing, since the checks below dereference all
    // three.
    const auto iface = harness.Transfer().WorkInterface();
    ASSERT_TRUE(iface->Package() && iface->Nodes() && iface->Geolocation());
    EXPECT_EQ(iface->Package()->Id(), "pkg");
    EXPECT_EQ(iface->Package()->Files().size(), 2u);
    // No version was asked for: the transfer takes the current manifest's.
    EXPECT_EQ(harness.Transfer().GetStatus().versionId, "v1");
    EXPECT_EQ(iface->Nodes()->Nodes().size(), 2u);
    EXPECT_EQ(iface->Geolocation()->CodeAlpha2(), "FR");

    // The size is asserted before the list is indexed. Exactly three captures also means that no
    // document was fetched twice.
    const std::vector<test::HttpCapture> captures = harness.server.Captures();
    ASSERT_EQ(captures.size(), 3u);
    // Package and node list in either order, then the geolocation.
    EXPECT_EQ((std::set<std::string>{captures[0].target, captures[1].target}),
              (std::set<std::string>{test::kPackagePath, test::kNodeListPath}));
    EXPECT_EQ(captures[2].target, test::kGeolocationPath);
}

TEST(ManifestAcquisitionTest, FailuresBecomeTransferErrors) {
    // Declared outside the loop because the configuration callback asks it for its address; it
    // must outlive the harness of the case that uses it.
    test::ClosedPort closed;
    const struct {
        const char* name;
        std::function<void(AcquisitionHarness&)> breakIt;
        E error;
        bool retryable;
        // Requests for the package manifest; 0: not checked.
        std::size_t packageRequests;
        // Set when the manifest host is to be a port nobody listens on. The host is part of the
        // configuration, which is fixed when the harness is built, so breakIt, which runs later,
        // cannot do this.
        bool refused = false;
        // What the transfer's error message must say; empty: not checked.
        std::string says = "";
        // The whole-document deadline, in seconds.
        int64_t deadline = 90;
        // The manifest host's scheme: one that is neither http nor https asks nothing at all.
        std::string scheme = "http";
    } cases[] = {
        {"404", [](auto& h) { h.server.AddFault(HttpFault::Status(test::kPackagePath, 404)); },
         E::DataError, false, 1},
        {"503", [](auto& h) { h.server.AddFault(HttpFault::Status(test::kPackagePath, 503)); },
         E::NetworkError, true, 2},
        {"408", [](auto& h) { h.server.AddFault(HttpFault::Status(test::kPackagePath, 408)); },
         E::NetworkError, true, 2},
        {"429", [](auto& h) { h.server.AddFault(HttpFault::Status(test::kPackagePath, 429)); },
         E::NetworkError, true, 2},
        {"node list 429",
         [](auto& h) { h.server.AddFault(HttpFault::Status(test::kNodeListPath, 429)); },
         E::NetworkError, true, 0},
        {"node list 404",
         [](auto& h) { h.server.AddFault(HttpFault::Status(test::kNodeListPath, 404)); },
         E::DataError, false, 0},
        {"garbage package", [](auto& h) { h.server.ServeBody(test::kPackagePath, "<html/>"); },
         E::DataError, false, 1, false, "is not usable: 'package' is missing"},
        {"a foreign element among the files",
         [](auto& h) {
             // The stray element goes right before the first file element, so the document stays
             // well-formed XML and only its structure is wrong.
             std::string xml = test::PackageXml();
             xml.insert(xml.find("<file "), "<folder/>");
             h.server.ServeBody(test::kPackagePath, xml);
         },
         E::DataError, false, 1, false, "is not usable: it does not follow the document's format"},
        {"run path naming no file",
         [](auto& h) {
             // Adds the run attribute just before versionId, in the same element. The XML stays
             // valid; the path fails only when it is compared with the package's files.
             std::string xml = test::PackageXml();
             xml.insert(xml.find(" versionId="), " run='missing.app'");
             h.server.ServeBody(test::kPackagePath, xml);
         },
         E::DataError, false, 1, false, "the run path 'missing.app' names no file of the package"},
        {"garbage node list", [](auto& h) { h.server.ServeBody(test::kNodeListPath, "{}"); },
         E::DataError, false, 0},
        {"disabled package",
         [](auto& h) { h.server.ServeBody(test::kPackagePath, test::PackageXml("", false)); },
         E::DataError, false, 1},
        {"refused connection", [](auto&) {}, E::NetworkError, true, 0, true},
        {"endless package manifest",
         [](auto& h) { h.server.AddFault(HttpFault::Endless(test::kPackagePath)); }, E::DataError,
         false, 1, false, "is larger than 64 MiB"},
        {"endless node list",
         [](auto& h) { h.server.AddFault(HttpFault::Endless(test::kNodeListPath)); }, E::DataError,
         false, 0, false, "is larger than 64 MiB"},
        {"package manifest stalled past its deadline",
         [](auto& h) { h.server.AddFault(HttpFault::Stall(test::kPackagePath, 10)); },
         E::NetworkError, true, 2, false, "timed out", 2},
        {"unknown manifest scheme", [](auto&) {}, E::DataError, false, 0, false, "'ftp'", 90,
         "ftp"},
    };
    // A harness per case gives each one a server with no faults and no captured requests, so the
    // counts below belong to that case alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AcquisitionHarness harness([&](TransferConfig& config) {
            // One retry makes the two kinds of failure countable: a retryable one asks twice, 1 +
            // 1, while a permanent one such as the 404 asks once and leaves the retry unused.
            config.manifestRetries = 1;
            // The stalled case sets 2 seconds here; with the default of 90 its time-out would come
            // far too late for a test.
            config.manifestTimeout = c.deadline;
            if (c.refused) config.manifestHost = closed.HostPort();
            config.manifestScheme = c.scheme;
        });
        harness.ServeAll();
        // Must come after ServeAll, so that a broken body replaces the good one, and before
        // Initialize, so that the first request already meets the fault.
        c.breakIt(harness);
        harness.Create().Initialize();
        // A failed acquisition stays in Initializing and carries the error and its retryable flag
        // there; it does not move to a state of its own.
        ASSERT_TRUE(harness.WaitForStatus(S::Initializing, c.error, c.retryable));
        // The node list cases leave the count at 0 because both documents are requested in either
        // order, so how often the package was asked for by then depends on timing.
        if (c.packageRequests) {
            EXPECT_EQ(harness.Requests(test::kPackagePath), c.packageRequests);
        }
        const std::string message = harness.Transfer().GetStatus().errorMessage;
        // An empty expected text is found at position 0 of any message, so cases without one pass
        // here.
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        // A separate check is needed for the odd scheme, because a packageRequests of 0 means that
        // nothing is compared, not that no request is expected.
        if (c.scheme != "http") {
            EXPECT_EQ(harness.Requests(test::kPackagePath), 0u);
        }
        // A permanent error ends the case here. The refused one is skipped too, because its host
        // still points at the closed port and clearing the server's faults would not help it.
        if (!c.retryable || c.refused) continue;
        // The answer was only for now: a retry once the server recovers succeeds.
        harness.server.ClearFaults();
        harness.Transfer().Retry();
        EXPECT_TRUE(harness.WaitForStatus(S::Initialized, E::None));
    }
}

// Pausing while the package manifest's download hangs ends that download; resuming fetches it
// again. The fetch has no time-out: only the interrupt can end it.
TEST(ManifestAcquisitionTest, PauseEndsAStalledFetch) {
    AcquisitionHarness harness([](TransferConfig& config) { config.manifestTimeout = 0; });
    harness.ServeAll();
    HttpFault stall;
    stall.path = test::kPackagePath;
    // The server sends ten bytes and then goes quiet with the connection open, so the fetch is
    // caught in the middle of the body.
    stall.stallAfter = 10;
    harness.server.AddFault(stall);
    harness.Create().Initialize();
    // Pausing before the requests are out would test something else. Two captures alone do not say
    // which documents were asked for, so the next wait makes sure the stalled package request is
    // among them.
    ASSERT_TRUE(harness.server.WaitForCaptures(2, test::kDeadline));
    ASSERT_TRUE(test::WaitUntil([&] { return harness.Requests(test::kPackagePath) == 1; }));

    harness.Transfer().Pause();
    ASSERT_TRUE(harness.WaitForStatus(S::InitializingPaused, E::None));
    // The fault has to go before Resume: with no time-out, a second stalled fetch would hang until
    // the test gives up.
    harness.server.ClearFaults();
    harness.Transfer().Resume();
    ASSERT_TRUE(harness.WaitForStatus(S::Initialized, E::None));
    // One request was interrupted and one was made after resuming; the partial first answer is not
    // continued but fetched anew.
    EXPECT_EQ(harness.Requests(test::kPackagePath), 2u);
}

// Each manifest work, interrupted while its download hangs and interrupted before its source
// exists, ends promptly as Interrupted. In the second case no request goes out.
TEST(ManifestAcquisitionTest, InterruptEndsEachManifestWork) {
    using Factory =
        std::function<std::shared_ptr<SimpleWork>(const std::shared_ptr<TransferWorkInterface>&)>;
    // The works are created and run directly, without the transfer's own sequence, so each can be
    // interrupted at a chosen point.
    const struct {
        const char* name;
        const char* path;
        Factory create;
    } cases[] = {
        {"package", test::kPackagePath,
         [](const auto& iface) { return GetPackageManifestWork::Create(iface, 0); }},
        {"node list", test::kNodeListPath,
         [](const auto& iface) { return GetNodeListWork::Create(iface, 0); }},
        {"geolocation", test::kGeolocationPath,
         [](const auto& iface) { return GetGeolocationWork::Create(iface, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AcquisitionHarness harness;
        harness.ServeAll();
        HttpFault stall;
        stall.path = c.path;
        stall.stallAfter = 5;
        harness.server.AddFault(stall);
        // The transfer is created but not initialized, so it requests nothing by itself and the
        // captures below come from the work under test.
        const auto iface = harness.Create().WorkInterface();

        const std::shared_ptr<SimpleWork> running = c.create(iface);
        // Execute does not return while the download hangs, so it runs on another thread and
        // leaves this one free to interrupt it.
        auto fetch = std::async(std::launch::async, [&] { return running->Execute(); });
        // Waiting for the request to reach the server puts the interrupt in the middle of a
        // running download; without it this could turn into the early case below.
        ASSERT_TRUE(harness.server.WaitForCaptures(1, test::kDeadline));
        running->Interrupt();
        ASSERT_EQ(fetch.wait_for(test::kDeadline), std::future_status::ready);
        EXPECT_EQ(fetch.get().result, WorkResult::Interrupted);

        // The interrupt lands after the task checked its flag, before it stored its source.
        const std::shared_ptr<SimpleWork> early = c.create(iface);
        early->Interrupt();
        // ExecuteTask is called directly instead of Execute, which puts the work past the flag
        // check with the interrupt already made.
        auto task = std::async(std::launch::async, [&] { return early->ExecuteTask(); });
        ASSERT_EQ(task.wait_for(test::kDeadline), std::future_status::ready);
        EXPECT_EQ(task.get().result, WorkResult::Interrupted);
        // The single capture is the first work's request, so the early one sent nothing.
        EXPECT_EQ(harness.server.Captures().size(), 1u);
    }
}

}  // namespace
}  // namespace pmx
