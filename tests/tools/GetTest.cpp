// pmx-get as a user runs it: a child process fetching a package that pmx-pack's library packed
// and pmx-cdn's server serves on loopback in this process.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "engine/trust/ReleaseDocument.h"
#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustedKeys.h"
#include "tests/file/FileTestSupport.h"
#include "tests/support/http/ClosedPort.h"
#include "tests/support/http/HttpServer.h"
#include "tests/support/tls/TestCertificates.h"
#include "tests/tools/ServedPackage.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/cdn/CdnServer.h"
#include "tools/get/GetCommandLine.h"
#include "tools/get/GetExitCode.h"
#include "tools/get/ProgressReporter.h"
#include "tools/pack/Packer.h"

namespace pmx::tools {
namespace {

using file::test::TempFolder;
using test::PollUntil;
using test::RandomBytes;

// The most bytes any "progress" event of a --json output reports.
uint64_t ProgressBytes(const std::string& out) {
    uint64_t most = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("\"bytes\":");
        if (line.find("\"event\":\"progress\"") == std::string::npos || at == std::string::npos) {
            continue;
        }
        most = std::max<uint64_t>(most, std::strtoull(line.c_str() + at + 8, nullptr, 10));
    }
    return most;
}

// One child's run: its exit status (-1 when it did not exit in time) and its output.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A package of a few files in nested folders, packed with 64 KiB chunks and served by one node,
// optionally throttled, or over TLS with a certificate for 127.0.0.1 from the test's own CA;
// every run of pmx-get keeps its records in this test's own data folder.
class GetTest : public ::testing::Test {
protected:
    explicit GetTest(uint64_t throttle = 0, bool https = false)
        : scheme_(https ? "https" : "http"), server_(CdnOptionsFor(throttle)) {
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        files_ = {{"big.bin", RandomBytes(3 * 1024 * 1024 + 17, 1)},
                  {"docs/readme.txt", "hello\n"},
                  {"docs/empty", ""},
                  {"docs/deep/chunk.bin", RandomBytes(64 * 1024, 2)}};
        for (const auto& [path, bytes] : files_) folder_.Write("src/" + path, bytes);
        PackOptions options = test::SamplePackOptions(folder_, 64 * 1024);
        options.nodes = {{"127.0.0.1:" + std::to_string(server_.NodePorts()[0]), 1, scheme_}};
        Packer::Pack(options, warnings_);
        serving_ = std::thread([this] { server_.Run(); });
    }
    ~GetTest() override {
        server_.Stop();
        serving_.join();
        ::unsetenv("XDG_DATA_HOME");
    }

    CdnOptions CdnOptionsFor(uint64_t throttle) {
        // The server's ports go into the package, so it serves the folder before it is packed.
        std::filesystem::create_directories(folder_ / "out");
        CdnOptions options;
        options.root = folder_ / "out";
        options.port = 0;
        options.nodes = 1;
        options.accessLog = folder_ / "access.log";
        options.analyticsFile = folder_ / "analytics.jsonl";
        if (throttle != 0) options.nodeFaults[1].throttleBytesPerSecond = throttle;
        if (scheme_ == "https") {
            std::filesystem::create_directories(folder_ / "tls");
            certificates_.emplace(folder_ / "tls");
            options.tlsCert = certificates_->Good().cert;
            options.tlsKey = certificates_->Good().key;
        }
        return options;
    }

    std::string ManifestHost() const {
        return "127.0.0.1:" + std::to_string(server_.ManifestPort());
    }
    std::vector<std::string> Args(const std::vector<std::string>& extra,
                                  const std::string& host = "") const {
        const std::string manifestHost = host.empty() ? ManifestHost() : host;
        std::vector<std::string> args = {PMX_GET_PROGRAM,
                                         "--manifest-host",
                                         manifestHost,
                                         "--geolocation-url",
                                         scheme_ + "://" + manifestHost + "/geo-location",
                                         "--analytics-url",
                                         scheme_ + "://" + ManifestHost() + "/a"};
        if (scheme_ == "https") args.insert(args.end(), {"--manifest-scheme", "https"});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    pid_t Spawn(const std::vector<std::string>& args, const TempFolder& output) const {
        return test::SpawnWithOutput(args, output);
    }
    static Outcome Wait(pid_t child, const TempFolder& output) {
        Outcome outcome;
        int status = 0;
        const bool exited = PollUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
        if (!exited) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        } else if (WIFEXITED(status)) {
            outcome.exitCode = WEXITSTATUS(status);
        }
        outcome.out = output.Read("stdout");
        outcome.err = output.Read("stderr");
        return outcome;
    }
    Outcome Run(const std::vector<std::string>& args) const {
        TempFolder output;
        const pid_t child = Spawn(args, output);
        EXPECT_GT(child, 0);
        return Wait(child, output);
    }
    std::string Dest() const { return folder_ / "dest"; }
    void ExpectDestMatchesPackage() const {
        for (const auto& [path, bytes] : files_) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(std::filesystem::exists(Dest() + "/" + path));
            EXPECT_TRUE(folder_.Read("dest/" + path) == bytes);
        }
    }

    TempFolder folder_;
    std::ostringstream warnings_;
    const std::string scheme_;
    // Made before the server that serves with them; only for https.
    std::optional<test::TestCertificates> certificates_;
    CdnServer server_;
    std::thread serving_;
    std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(GetTest, DownloadsThePackageByteExactAndVerifiesIt) {
    const Outcome got = Run(Args({"partner", "pkg@2.1", Dest()}));
    ASSERT_EQ(got.exitCode, GetExitCode::kSuccess) << got.err;
    ExpectDestMatchesPackage();
    // Not a terminal: plain lines, the last one the whole package, all from the one node.
    EXPECT_NE(got.err.find("(100.0%)"), std::string::npos) << got.err;
    EXPECT_NE(got.err.find("; 127.0.0.1:" + std::to_string(server_.NodePorts()[0]) + " 100%\n"),
              std::string::npos)
        << got.err;

    const Outcome verified = Run(Args({"--verify", "--quiet", "partner", "pkg", Dest()}));
    EXPECT_EQ(verified.exitCode, GetExitCode::kSuccess) << verified.err;
    EXPECT_EQ(verified.err, "");

    std::string changed = folder_.Read("dest/big.bin");
    changed[70000] = static_cast<char>(changed[70000] ^ 1);
    folder_.Write("dest/big.bin", changed);
    const Outcome mismatch = Run(Args({"--verify", "partner", "pkg", Dest()}));
    EXPECT_EQ(mismatch.exitCode, GetExitCode::ForError(TransferError::ChecksumError))
        << mismatch.err;
    EXPECT_NE(mismatch.err.find("bytes 65536-131071 of 'big.bin' differ"), std::string::npos)
        << mismatch.err;

    // Every file that differs is named, not only the first one found.
    folder_.Write("dest/docs/deep/chunk.bin", "short");
    std::filesystem::remove(Dest() + "/docs/readme.txt");
    const Outcome mismatches = Run(Args({"--verify", "partner", "pkg", Dest()}));
    EXPECT_EQ(mismatches.exitCode, GetExitCode::ForError(TransferError::ChecksumError));
    for (const std::string& named :
         {std::string("3 files differ"), std::string("'big.bin'"),
          "'" + Dest() + "/docs/deep/chunk.bin' has 5 bytes, the package says 65536",
          "'" + Dest() + "/docs/readme.txt': No such file or directory"}) {
        EXPECT_NE(mismatches.err.find(named), std::string::npos) << named << "\n" << mismatches.err;
    }
}

// Every log line the engine wrote in this test's data folder, all files together.
std::string EngineLogs(const std::filesystem::path& dataHome) {
    std::string logs;
    const std::filesystem::path folder = dataHome / "Corvane Technologies/Pellumax/logs";
    if (!std::filesystem::is_directory(folder)) return logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        logs.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return logs;
}

// `text` as the engine's log writes it: its JSON writes "/" as "\/".
std::string AsLogged(std::string text) {
    for (size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 2)) {
        text.insert(at, 1, '\\');
    }
    return text;
}

// Every failure is one line on standard error and its own exit status, and names what failed
// and why: the document and its URL, the host, or the file.
TEST_F(GetTest, FailuresAreOneLineThatNamesWhatFailedAndTheirExitCode) {
    const test::ClosedPort closed;
    // No name server is asked: a label longer than 63 characters fails in the resolver itself.
    const std::string unresolvable = std::string(70, 'a') + ".test";
    const std::string manifests = "http://" + ManifestHost() + "/manifests/";
    folder_.Write("out/manifests/junk/current.xml", "<Package><Files>");
    PackOptions lonely = test::SamplePackOptions(folder_, 64 * 1024);
    lonely.partnerId = "lonely";
    lonely.packageId = "solo";
    Packer::Pack(lonely, warnings_);
    folder_.Write("out/nodes/lonely.xml", "<ArrayOfNodeInfo></ArrayOfNodeInfo>");
    folder_.Write("blocked/docs", "a file where a folder must go");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> named;
    };
    // Quiet: a slow run may otherwise write a progress line before the error.
    const Case cases[] = {
        // The package manifest and the node list are fetched at once: either may fail first.
        {"refused port",
         Args({"--quiet", "partner", "pkg", Dest()}, closed.HostPort()),
         GetExitCode::ForError(TransferError::NetworkError),
         {"NetworkError: cannot get the ", " from http://" + closed.HostPort() + "/",
          "Couldn't connect to server"}},
        {"unresolvable host",
         Args({"--quiet", "partner", "pkg", Dest()}, unresolvable),
         GetExitCode::ForError(TransferError::NetworkError),
         {"NetworkError: cannot get the ", " from http://" + unresolvable + "/",
          "Could not resolve host: " + unresolvable}},
        {"wrong package",
         Args({"--quiet", "partner", "nope", Dest()}),
         GetExitCode::ForError(TransferError::DataError),
         {"DataError: cannot get the package manifest from " + manifests +
          "nope/current.xml: HTTP 404"}},
        {"wrong version",
         Args({"--quiet", "partner", "pkg@9.9", Dest()}),
         GetExitCode::ForError(TransferError::DataError),
         {manifests + "pkg/9.9.xml: HTTP 404"}},
        {"garbage manifest",
         Args({"--quiet", "partner", "junk", Dest()}),
         GetExitCode::ForError(TransferError::DataError),
         {"the package manifest from " + manifests + "junk/current.xml is not usable: "}},
        {"empty node list",
         Args({"--quiet", "lonely", "solo", Dest()}),
         GetExitCode::ForError(TransferError::DataError),
         {"the node list from http://" + ManifestHost() +
          "/nodes/lonely.xml is not usable: it lists no download nodes"}},
        {"file in the way",
         Args({"--quiet", "partner", "pkg", folder_ / "blocked"}),
         GetExitCode::ForError(TransferError::FileAccessError),
         {"FileAccessError: '" + folder_ / "blocked/docs/"}},
        {"usage", Args({"partner", "pkg"}), GetExitCode::kUsage, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("pmx-get: ", 0), 0u) << outcome.err;
        if (c.exitCode != GetExitCode::kUsage) {
            EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
        }
        for (const std::string& named : c.named) {
            EXPECT_NE(outcome.err.find(named), std::string::npos) << named << "\n" << outcome.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Dest() + "/big.bin"));
    // The engine's log says the same as the error line.
    const std::string logged = AsLogged("\"errorMessage\":\"cannot get the package manifest from " +
                                        manifests + "nope/current.xml: HTTP 404\"");
    EXPECT_NE(EngineLogs(folder_ / "data").find(logged), std::string::npos) << logged;
}

TEST(GetCommandLineTest, ParsesOperandsAndOptions) {
    const auto parsed = GetCommandLine::Parse(
        {"--manifest-host=h:1", "--log-mask", "-1", "--verify", "--json", "p", "pkg@1.2", "d"});
    ASSERT_EQ(parsed.action, GetCommandLine::Action::Get) << parsed.error;
    EXPECT_EQ(parsed.options.manifestHost, "h:1");
    EXPECT_EQ(parsed.options.logMask, -1);
    EXPECT_TRUE(parsed.options.verify && parsed.options.json && !parsed.options.quiet);
    EXPECT_EQ(parsed.options.partnerId, "p");
    EXPECT_EQ(parsed.options.packageId, "pkg");
    EXPECT_EQ(parsed.options.versionId, "1.2");
    EXPECT_EQ(parsed.options.destPath, "d");
    EXPECT_EQ(GetCommandLine::Parse({"p", "pkg", "d"}).options.versionId, "");
    EXPECT_EQ(parsed.options.manifestScheme, "") << "the engine's default unless given";
    EXPECT_EQ(parsed.options.caFile, "");
    TempFolder certificates;
    certificates.Write("ca.pem", "");
    const auto secure = GetCommandLine::Parse(
        {"--manifest-scheme", "https", "--ca-file", certificates / "ca.pem", "p", "pkg", "d"});
    ASSERT_EQ(secure.action, GetCommandLine::Action::Get) << secure.error;
    EXPECT_EQ(secure.options.manifestScheme, "https");
    EXPECT_EQ(secure.options.caFile, certificates / "ca.pem");
    const std::vector<std::string> keys = {SignerKey::Generate().PublicText(),
                                           SignerKey::Generate().PublicText()};
    EXPECT_EQ(GetCommandLine::Parse(
                  {"--trusted-key", keys[0], "--trusted-key=" + keys[1], "p", "pkg", "d"})
                  .options.trustedKeys,
              keys);

    const struct {
        std::vector<std::string> args;
        const char* error;
    } unusable[] = {
        {{"p", "pkg"}, "missing operand: PARTNER PACKAGE[@VERSION] DEST"},
        {{"p", "pkg", "d", "e"}, "extra operand 'e'"},
        {{"p", "pkg@", "d"}, "empty version in 'pkg@'"},
        {{"p", "@1", "d"}, "empty package in '@1'"},
        {{"--log-mask", "x", "p", "pkg", "d"},
         "invalid value 'x' for '--log-mask': expected a 32-bit whole number"},
        {{"--bogus", "p", "pkg", "d"}, "unrecognized option '--bogus'"},
        {{"p", "pkg", "d", "--manifest-host"}, "option '--manifest-host' requires a value"},
        {{"--manifest-host=", "p", "pkg", "d"},
         "invalid value '' for '--manifest-host': expected a non-empty value"},
        {{"--verify=yes", "p", "pkg", "d"}, "option '--verify' takes no value"},
        {{"--manifest-scheme", "ftp", "p", "pkg", "d"},
         "invalid value 'ftp' for '--manifest-scheme': expected http or https"},
        {{"--ca-file", "/nonexistent/ca.pem", "p", "pkg", "d"},
         "invalid value '/nonexistent/ca.pem' for '--ca-file': No such file or directory"},
        {{"--trusted-key", "AAAA", "p", "pkg", "d"},
         "invalid value 'AAAA' for '--trusted-key': expected a public key as 'pmx-pack keygen' "
         "prints it (44 Base64 characters)"},
    };
    for (const auto& c : unusable) {
        const auto result = GetCommandLine::Parse(c.args);
        EXPECT_EQ(result.action, GetCommandLine::Action::UsageError) << c.error;
        EXPECT_EQ(result.error, c.error);
    }
    EXPECT_EQ(GetCommandLine::Parse({"p", "--help"}).action, GetCommandLine::Action::Help);
}

TEST(GetProgramTest, HelpDocumentsEveryExitCode) {
    TempFolder output;
    const pid_t child = test::SpawnWithOutput({PMX_GET_PROGRAM, "--help"}, output);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string help = output.Read("stdout");
    EXPECT_EQ(help.rfind("Usage: pmx-get [OPTION]... PARTNER PACKAGE[@VERSION] DEST\n", 0), 0u);
    for (int error = 1; error <= 10; ++error) {
        const auto value = static_cast<TransferError>(error);
        EXPECT_NE(help.find(" " + std::to_string(GetExitCode::ForError(value)) + "  " +
                            GetExitCode::ErrorName(value) + "\n"),
                  std::string::npos)
            << error;
    }
}

// Each node's share of the bytes, from the engine's node statistics.
TEST(GetProgressTest, ShowsTheShareOfEachNode) {
    const struct {
        const char* json;
        const char* shares;
    } cases[] = {
        {R"([{"Node":"a:1","Bytes":"300"},{"Node":"b:2","Bytes":"100"},{"Node":"c:3"}])",
         "a:1 75%, b:2 25%, c:3 0%"},
        {R"([{"Node":"a:1","Bytes":"0"}])", ""},
        {"[]\n", ""},
        {R"([{"Node":"a:1","Bytes":"many"}])", ""},
        {"not json", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressReporter::FormatShares(ProgressReporter::ParseNodeStatistics(c.json)),
                  c.shares)
            << c.json;
    }

    std::ostringstream out, err;
    ProgressReporter reporter(ProgressReporter::Style::Json, out, err);
    const std::string statistics = cases[0].json;
    reporter.SetNodeStatistics([&] { return statistics; });
    TransferStatus status(TransferError::None);
    status.totalBytes = 400;
    reporter.Event("completed", status);
    EXPECT_NE(out.str().find(R"("nodes":[{"node":"a:1","bytes":300,"share":0.7500},)"
                             R"({"node":"b:2","bytes":100,"share":0.2500},)"
                             R"({"node":"c:3","bytes":0,"share":0.0000}]})"),
              std::string::npos)
        << out.str();
}

// A node slow enough that the download is still running when the user presses Ctrl-C.
// The same package signed by pmx-pack, fetched by a pmx-get that trusts some keys. Every run
// shares this test's data folder, where the highest accepted release is kept.
class TrustedGetTest : public GetTest {
protected:
    TrustedGetTest() {
        oldKey_.WritePrivate(folder_ / "old.pem");
        newKey_.WritePrivate(folder_ / "new.pem");
    }

    // Packs `version` of `package` into "out", signed with the key file `key` (none: unsigned).
    void Pack(const std::string& key, uint64_t release, const std::string& version = "2.1",
              const std::string& package = "pkg") {
        PackOptions options = test::SamplePackOptions(folder_, 64 * 1024);
        options.nodes = {{"127.0.0.1:" + std::to_string(server_.NodePorts()[0]), 1}};
        options.packageId = package;
        options.versionId = version;
        // A version is published once; this test republishes it as each case needs.
        std::filesystem::remove_all(folder_ / ("out/packages/partner/" + package + "/" + version));
        std::filesystem::remove(Served(package + "/" + version + ".xml"));
        if (!key.empty()) {
            options.signingKeyFile = folder_ / key;
            options.releaseNumber = release;
            options.expires = std::chrono::system_clock::now() + std::chrono::hours(24);
        }
        Packer::Pack(options, warnings_);
    }
    std::string Served(const std::string& path) const {
        return folder_ / ("out/manifests/" + path);
    }
    // Re-signs the served release document of pkg 2.1 with the new key after `change`: a
    // publisher's mistake or an attacker holding the key, as the reader sees it.
    void Resign(const std::function<void(ReleaseDocument::Payload&)>& change) {
        TrustedKeys keys;
        keys.Add(newKey_);
        ReleaseDocument::Expectations expected{"partner", "pkg", "2.1",
                                               std::chrono::system_clock::now(), 0};
        ReleaseDocument::Payload payload =
            ReleaseDocument::Verify(folder_.Read("out/manifests/pkg/2.1.release"), keys, expected)
                .Signed();
        change(payload);
        std::ofstream(Served("pkg/2.1.release"), std::ios::trunc)
            << ReleaseDocument::Sign(payload, {newKey_});
    }
    Outcome Get(const std::vector<std::string>& keys, const std::string& dest) const {
        std::vector<std::string> extra;
        for (const std::string& name : keys) {
            const SignerKey& key = name == "old" ? oldKey_ : newKey_;
            extra.insert(extra.end(), {"--trusted-key", key.PublicText()});
        }
        extra.insert(extra.end(), {"partner", "pkg@2.1", dest});
        return Run(Args(extra));
    }
    void ExpectRefused(const Outcome& got, TransferError error, const std::string& named,
                       const std::string& dest) const {
        EXPECT_EQ(got.exitCode, GetExitCode::ForError(error)) << got.err;
        EXPECT_NE(got.err.find(named), std::string::npos) << named << "\n" << got.err;
        EXPECT_TRUE(!std::filesystem::exists(dest) || std::filesystem::is_empty(dest)) << dest;
    }

    SignerKey oldKey_ = SignerKey::Generate();
    SignerKey newKey_ = SignerKey::Generate();
};

TEST_F(TrustedGetTest, AcceptsOnlyWhatATrustedKeySignedForThisPackage) {
    const std::string manifest = Served("pkg/2.1.xml");
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::vector<std::string> keys;
        // Empty: downloaded byte-exact.
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"unsigned, no key", [] {}, {}, ""},
        {"unsigned, a key", [] {}, {"new"}, "cannot get the release document from http://"},
        {"signed with the new key, both keys", [&] { Pack("new.pem", 2); }, {"old", "new"}, ""},
        {"signed with the new key, only the removed key",
         [] {},
         {"old"},
         "signed by no trusted key"},
        {"an older release after release 2",
         [&] { Pack("new.pem", 1); },
         {"new"},
         "release 1 is older than release 2"},
        {"expired",
         [&] {
             Pack("new.pem", 3);
             Resign([](ReleaseDocument::Payload& p) {
                 p.expires = std::chrono::system_clock::now() - std::chrono::hours(1);
             });
         },
         {"new"},
         "expired on"},
        {"a forged manifest: another CRC-32 for a chunk, the signed document as it was",
         [&] {
             Pack("new.pem", 4);
             std::string xml = folder_.Read("out/manifests/pkg/2.1.xml");
             const std::size_t at = xml.find("<checksums>") + 11;
             xml[at] = xml[at] == '0' ? '1' : '0';
             std::ofstream(manifest, std::ios::trunc) << xml;
         },
         {"new"},
         "the package manifest differs from the signed one"},
        {"version 2.2's manifest with version 2.1's document",
         [&] {
             Pack("new.pem", 4, "2.2");
             Pack("new.pem", 4);
             std::filesystem::copy_file(Served("pkg/2.2.xml"), manifest,
                                        std::filesystem::copy_options::overwrite_existing);
         },
         {"new"},
         "the package manifest differs from the signed one"},
        {"another package's document",
         [&] {
             Pack("new.pem", 5, "2.1", "other");
             Pack("new.pem", 5);
             std::filesystem::copy_file(Served("other/2.1.release"), Served("pkg/2.1.release"),
                                        std::filesystem::copy_options::overwrite_existing);
         },
         {"new"},
         "describes package"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        const std::string dest = Dest() + std::to_string(run++);
        const Outcome got = Get(c.keys, dest);
        if (c.refusal.empty()) {
            ASSERT_EQ(got.exitCode, GetExitCode::kSuccess) << got.err;
            for (const auto& [path, bytes] : files_) {
                EXPECT_TRUE(folder_.Read(dest.substr(folder_.Path().size() + 1) + "/" + path) ==
                            bytes)
                    << path;
            }
        } else {
            ExpectRefused(got, TransferError::DataError, c.refusal, dest);
        }
    }
}

// A manifest host whose release document never ends: the engine stops reading at the documents'
// cap and refuses the release at once, without asking again and without writing anything.
TEST_F(TrustedGetTest, AnEndlessReleaseDocumentIsRefusedAtItsCap) {
    Pack("new.pem", 1);
    test::HttpServer hostile;
    for (const char* path :
         {"/manifests/pkg/2.1.xml", "/manifests/pkg/2.1.release", "/nodes/partner.xml"}) {
        hostile.ServeFile(path, folder_ / ("out" + std::string(path)));
    }
    const test::HttpFault endless = test::HttpFault::Endless("/manifests/pkg/2.1.release");
    hostile.AddFault(endless);

    const Outcome got = Run(Args(
        {"--trusted-key", newKey_.PublicText(), "partner", "pkg@2.1", Dest()}, hostile.HostPort()));
    ExpectRefused(got, TransferError::DataError,
                  "cannot get the release document from " + hostile.Url(endless.path) +
                      ": the answer is larger than 64 MiB",
                  Dest());
    std::size_t asked = 0;
    for (const test::HttpCapture& capture : hostile.Captures())
        asked += capture.target == endless.path;
    EXPECT_EQ(asked, 1u);
}

// A chunk whose bytes pass their CRC-32 but not the signed SHA-256 is never accepted: the only
// node keeps sending it, so the transfer ends in a checksum error.
TEST_F(TrustedGetTest, AChunkFailingItsSignedSha256IsNeverAccepted) {
    Pack("new.pem", 1);
    Resign([](ReleaseDocument::Payload& p) {
        for (ReleaseDocument::File& file : p.files) {
            if (file.path == "big.bin") file.chunkSha256[1] = std::string(64, '0');
        }
    });
    const Outcome got = Get({"new"}, Dest());
    EXPECT_EQ(got.exitCode, GetExitCode::ForError(TransferError::ChecksumError)) << got.err;
    EXPECT_NE(got.err.find("bytes 65536-131071 of 'big.bin' differ from the package (SHA-256"),
              std::string::npos)
        << got.err;
}

// Five bytes that keep any CRC-32 when XORed in anywhere: the generator polynomial itself, in
// the CRC's reflected bit order. Only a cryptographic digest tells the bytes apart.
std::string KeepingCrc32(std::string bytes, std::size_t at) {
    const unsigned char polynomial[] = {0x41, 0x06, 0x71, 0xdb, 0x01};
    for (std::size_t i = 0; i < sizeof polynomial; ++i) bytes[at + i] ^= polynomial[i];
    return bytes;
}

// One node sends every chunk with its CRC-32 right and its SHA-256 wrong: what it sends is
// refused and taken from the other node, and the download ends byte-exact. Which node the
// optimizer asks is its own choice: runs repeat until one asked the corrupting node.
TEST(TrustedNodesTest, AChunkKeepingItsCrc32ButNotItsSha256IsRefetchedFromAnotherNode) {
    const std::string bytes = RandomBytes(256 * 1024, 7);
    std::string corrupt = bytes;
    for (std::size_t chunk = 0; chunk < 4; ++chunk) {
        corrupt = KeepingCrc32(corrupt, chunk * 65536 + 1000);
        ASSERT_EQ(test::Crc(corrupt.substr(chunk * 65536, 65536)),
                  test::Crc(bytes.substr(chunk * 65536, 65536)));
    }
    bool corruptingNodeAsked = false;
    for (int run = 0; run < 20 && !corruptingNodeAsked; ++run) {
        const TempFolder folder;
        const SignerKey key = SignerKey::Generate();
        key.WritePrivate(folder / "key.pem");
        test::ServedPackage package(folder, {{"big.bin", bytes}}, 64 * 1024, 2, "", {},
                                    folder / "key.pem");
        package.ServeOnNode(1, "big.bin", corrupt);
        std::vector<std::string> args = package.Command(folder / "dest");
        args.insert(args.begin() + 1, {"--trusted-key", key.PublicText()});
        TempFolder output;
        const pid_t child = test::SpawnWithOutput(args, output);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_TRUE(PollUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), GetExitCode::kSuccess) << output.Read("stderr");
        // Nothing the corrupting node sent was kept.
        ASSERT_TRUE(folder.Read("dest/big.bin") == bytes) << "run " << run;
        corruptingNodeAsked = package.Requests()[1] > 0;
    }
    EXPECT_TRUE(corruptingNodeAsked) << "20 runs never asked the corrupting node";
}

class GetResumeTest : public GetTest {
protected:
    GetResumeTest() : GetTest(512 * 1024) {}
};

TEST_F(GetResumeTest, InterruptSuspendsAndTheSameCommandResumesByteExact) {
    const std::vector<std::string> args = Args({"--json", "partner", "pkg@2.1", Dest()});
    TempFolder first;
    const pid_t child = Spawn(args, first);
    ASSERT_GT(child, 0);
    // Interrupted once bytes have arrived, long before the last.
    ASSERT_TRUE(PollUntil([&] { return ProgressBytes(first.Read("stdout")) > 0; }));
    kill(child, SIGINT);
    const Outcome interrupted = Wait(child, first);
    ASSERT_EQ(interrupted.exitCode, GetExitCode::kInterrupted) << interrupted.err;
    EXPECT_NE(interrupted.out.find("\"event\":\"suspended\""), std::string::npos);
    EXPECT_FALSE(folder_.Read("dest/big.bin") == files_[0].second);

    const Outcome resumed = Run(args);
    ASSERT_EQ(resumed.exitCode, GetExitCode::kSuccess) << resumed.err;
    EXPECT_NE(resumed.out.find("\"event\":\"resumed\""), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find("\"event\":\"completed\""), std::string::npos);
    ExpectDestMatchesPackage();
}

// A node slow enough that a first download is still running while others start.
class GetConcurrentTest : public GetTest {
protected:
    GetConcurrentTest() : GetTest(32 * 1024) {}

    // Whether the child has not exited yet; it is left to be waited for.
    static bool Running(pid_t child) {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
};

// A second pmx-get into a folder that a running one fills, by the same command (which finds the
// first one's transfer by its record) or by another spelling of the folder, is refused with a
// non-zero exit status; the first one goes on, keeps its record and ends byte-exact.
TEST_F(GetConcurrentTest, ASecondRunIntoTheSameFolderIsRefused) {
    const std::vector<std::string> args = Args({"--json", "partner", "pkg@2.1", Dest()});
    TempFolder first;
    const pid_t child = Spawn(args, first);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(PollUntil([&] { return ProgressBytes(first.Read("stdout")) > 0; }));
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"the same command", args},
        {"the folder spelled otherwise", Args({"--json", "partner", "pkg", Dest() + "/."})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome refused = Run(c.args);
        EXPECT_EQ(refused.exitCode, GetExitCode::ForError(TransferError::FileAccessError))
            << refused.err;
        EXPECT_EQ(refused.out.find("\"event\":\"started\""), std::string::npos) << refused.out;
    }
    // Otherwise the refusals above would prove nothing.
    EXPECT_TRUE(Running(child)) << "the first run ended before the others were done";
    const Outcome done = Wait(child, first);
    ASSERT_EQ(done.exitCode, GetExitCode::kSuccess) << done.err;
    ExpectDestMatchesPackage();
}

// Two versions of one package fetched one after the other into one folder: an update. Each
// case packs its own pair of versions and fills its own folder.
class GetUpdateTest : public GetTest {
protected:
    using Files = std::map<std::string, std::string>;
    static constexpr uint64_t kChunk = 64 * 1024;

    static Files FirstVersion() {
        return {{"app.bin", RandomBytes(3 * kChunk + 100, 11)},
                {"lib/data.bin", RandomBytes(2 * kChunk, 12)},
                {"old/sub/gone.txt", "dropped later\n"},
                {"docs/readme.txt", "hello\n"},
                {"docs/empty", ""}};
    }

    void PackVersion(const std::string& version, const Files& files) {
        const std::string source = "v" + version;
        for (const auto& [path, bytes] : files) folder_.Write(source + "/" + path, bytes);
        PackOptions options = test::SamplePackOptions(folder_, kChunk);
        options.source = folder_ / source;
        options.versionId = version;
        options.nodes = {{"127.0.0.1:" + std::to_string(server_.NodePorts()[0]), 1}};
        Packer::Pack(options, warnings_);
    }
    std::size_t AccessLogSize() const { return folder_.Read("access.log").size(); }
    // The chunks of `version` the node was asked for since the access log had `mark` bytes, as
    // "path#index", and their bytes.
    std::multiset<std::string> ChunkRequestsSince(std::size_t mark, const std::string& version,
                                                  uint64_t& bytes) const {
        const std::string prefix = "\"GET /packages/partner/pkg/" + version + "/";
        std::multiset<std::string> chunks;
        std::istringstream lines(folder_.Read("access.log").substr(mark));
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(prefix);
            const auto from = line.find(" from=");
            if (at == std::string::npos || from == std::string::npos) continue;
            const auto end = line.find('"', at + 1);
            const std::string path = line.substr(at + prefix.size(), end - at - prefix.size());
            uint64_t length = 0;
            std::istringstream(line.substr(line.find(" 206 ", end) + 5)) >> length;
            bytes += length;
            chunks.insert(
                path + "#" +
                std::to_string(std::strtoull(line.c_str() + from + 6, nullptr, 10) / kChunk));
        }
        return chunks;
    }
    // A number of the "completed" event of a --json output.
    static uint64_t Completed(const std::string& out, const std::string& name) {
        const auto event = out.find("\"event\":\"completed\"");
        const auto at = out.find("\"" + name + "\":", event);
        if (event == std::string::npos || at == std::string::npos) return UINT64_MAX;
        return std::strtoull(out.c_str() + at + name.size() + 3, nullptr, 10);
    }
    std::string InstalledFolder() const {
        return folder_ / "data/Corvane Technologies/Pellumax/installed";
    }
};

// What a second version fetches, keeps and removes. Chunks at unchanged offsets are checked on
// disk and kept; only what changed is fetched; what the new version dropped goes, with the
// folders that this leaves empty; what the engine did not write stays, and so does whatever a
// link leads to.
TEST_F(GetUpdateTest, ASecondVersionFetchesOnlyWhatChangedAndRemovesWhatItDropped) {
    struct Case {
        const char* name;
        std::function<void(Files&)> change;
        // What the user does to the folder between the two versions.
        std::function<void(const std::string& dest)> meddle;
        std::multiset<std::string> fetched;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    };
    const TempFolder outside;
    outside.Write("gone.txt", "theirs");
    const std::vector<Case> cases = {
        {"no change", [](Files&) {}, nullptr, {}, {}, {}},
        {"a file grew at its end",
         [](Files& files) { files["app.bin"] += "tail"; },
         nullptr,
         {"app.bin#3"},
         {},
         {}},
        {"a file shrank",
         [](Files& files) { files["lib/data.bin"].resize(kChunk + 10); },
         nullptr,
         {},
         {},
         {}},
        {"a file removed and one added",
         [](Files& files) {
             files.erase("old/sub/gone.txt");
             files["new/added.txt"] = "added\n";
         },
         nullptr,
         {"new/added.txt#0"},
         {"old"},
         {}},
        {"the user's file, and a link in place of a dropped file's folder",
         [](Files& files) { files.erase("old/sub/gone.txt"); },
         [&](const std::string& dest) {
             std::ofstream(dest + "/old/mine.txt") << "mine";
             std::ofstream(dest + "/mine.txt") << "mine";
             std::filesystem::remove_all(dest + "/old/sub");
             std::filesystem::create_directory_symlink(outside.Path(), dest + "/old/sub");
         },
         {},
         {},
         {"mine.txt", "old/mine.txt", "old/sub"}},
        {"a garbled list of the first version's files",
         [](Files& files) { files.erase("old/sub/gone.txt"); },
         [&](const std::string&) {
             for (const auto& list : std::filesystem::directory_iterator(InstalledFolder())) {
                 std::ofstream(list.path()) << "{\"destination\": [";
             }
         },
         {},
         {},
         {"old/sub/gone.txt"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Apart from the fixture's version 2.1.
        const std::string first = "3." + std::to_string(run) + ".1";
        const std::string second = "3." + std::to_string(run) + ".2";
        const std::string dest = Dest() + std::to_string(run++);
        Files files = FirstVersion();
        PackVersion(first, files);
        c.change(files);
        PackVersion(second, files);

        ASSERT_EQ(Run(Args({"--json", "partner", "pkg@" + first, dest})).exitCode,
                  GetExitCode::kSuccess);
        if (c.meddle) c.meddle(dest);
        const std::size_t mark = AccessLogSize();
        const Outcome updated = Run(Args({"--json", "partner", "pkg@" + second, dest}));
        ASSERT_EQ(updated.exitCode, GetExitCode::kSuccess) << updated.err;

        uint64_t fetchedBytes = 0;
        EXPECT_EQ(ChunkRequestsSince(mark, second, fetchedBytes), c.fetched);
        uint64_t total = 0;
        for (const auto& [path, bytes] : files) {
            total += bytes.size();
            EXPECT_TRUE(folder_.Read(dest.substr(folder_.Path().size() + 1) + "/" + path) == bytes)
                << path;
        }
        EXPECT_EQ(Completed(updated.out, "transferredBytes"), fetchedBytes) << updated.out;
        EXPECT_EQ(Completed(updated.out, "inPlaceBytes"), total - fetchedBytes) << updated.out;
        for (const std::string& path : c.gone) {
            EXPECT_FALSE(
                std::filesystem::exists(std::filesystem::symlink_status(dest + "/" + path)))
                << path;
        }
        for (const std::string& path : c.kept) {
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dest + "/" + path)))
                << path;
        }
    }
    EXPECT_EQ(outside.Read("gone.txt"), "theirs");
    EXPECT_TRUE(std::filesystem::is_symlink(Dest() + "4/old/sub"));
    // The refusal is logged, naming the file and why.
    const std::string refused =
        AsLogged("cannot remove '" + std::filesystem::canonical(Dest() + "4").string() +
                 "/old/sub/gone.txt': a link or a file stands in place of its folder");
    EXPECT_NE(EngineLogs(folder_ / "data").find(refused), std::string::npos) << refused;
}

// The figures of a completion in words: what came from the network and what was in place.
TEST(GetProgressTest, ACompletionSaysWhereTheBytesCameFrom) {
    std::ostringstream out, err;
    ProgressReporter reporter(ProgressReporter::Style::Lines, out, err);
    TransferStatus status(TransferError::None);
    status.totalBytes = 3 * 1024 * 1024;
    status.transferredBytes = 1024 * 1024;
    status.inPlaceBytes = 2 * 1024 * 1024;
    reporter.Event("completed", status);
    EXPECT_NE(err.str().find("pmx-get: fetched 1.0 MiB from the network, 2.0 MiB already in "
                             "place\n"),
              std::string::npos)
        << err.str();
}

// The package served over TLS only, manifest host and node alike, with certificates of the
// test's own CA; pmx-get reaches them by https and takes nothing from a server that the CA file
// does not vouch for under the name it was asked by.
class GetHttpsTest : public GetTest {
protected:
    GetHttpsTest() : GetTest(0, true) {}

    // Another TLS-only server of the same folder, with `files` as its certificate, serving
    // until destroyed.
    class OtherServer {
    public:
        OtherServer(const std::filesystem::path& root, const test::TestCertificates::Files& files)
            : server_(Options(root, files)), serving_([this] { server_.Run(); }) {}
        ~OtherServer() {
            server_.Stop();
            serving_.join();
        }
        std::string Host() const { return "127.0.0.1:" + std::to_string(server_.ManifestPort()); }

    private:
        static CdnOptions Options(const std::filesystem::path& root,
                                  const test::TestCertificates::Files& files) {
            CdnOptions options;
            options.root = root;
            options.port = 0;
            options.nodes = 1;
            options.accessLog = root.parent_path() / "other-access.log";
            options.tlsCert = files.cert;
            options.tlsKey = files.key;
            return options;
        }
        CdnServer server_;
        std::thread serving_;
    };
};

TEST_F(GetHttpsTest, DownloadsOnlyFromServersTheCaFileVouchesFor) {
    const std::string ca = certificates_->CaFile();
    const Outcome got = Run(Args({"--ca-file", ca, "--json", "partner", "pkg@2.1", Dest()}));
    ASSERT_EQ(got.exitCode, GetExitCode::kSuccess) << got.err;
    ExpectDestMatchesPackage();
    EXPECT_NE(got.out.find("\"event\":\"completed\""), std::string::npos) << got.out;
    // The node speaks nothing but TLS, so the chunks it answered came over https.
    const std::string node = "127.0.0.1:" + std::to_string(server_.NodePorts()[0]) + " ";
    std::istringstream log(folder_.Read("access.log"));
    bool nodeAnswered = false;
    for (std::string line; std::getline(log, line);) {
        nodeAnswered |=
            line.rfind(node, 0) == 0 &&
            line.find("\"GET /packages/partner/pkg/2.1/big.bin\" 206") != std::string::npos;
    }
    EXPECT_TRUE(nodeAnswered) << folder_.Read("access.log");

    const OtherServer wrongHost(folder_ / "out", certificates_->WrongHost());
    const OtherServer selfSigned(folder_ / "out", certificates_->SelfSigned());
    const struct {
        const char* name;
        std::string host;
        std::vector<std::string> caFile;
        std::string why;
    } cases[] = {
        {"a certificate for another host",
         wrongHost.Host(),
         {"--ca-file", ca},
         "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
        {"a self-signed certificate",
         selfSigned.Host(),
         {"--ca-file", ca},
         "SSL certificate problem: self-signed certificate"},
        {"the CA only the test knows, without its file",
         ManifestHost(),
         {},
         "SSL certificate problem: unable to get local issuer certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dest = folder_ / "refused";
        std::vector<std::string> extra = c.caFile;
        extra.insert(extra.end(), {"--json", "partner", "pkg@2.1", dest});
        const Outcome refused = Run(Args(extra, c.host));
        EXPECT_EQ(refused.exitCode, GetExitCode::ForError(TransferError::NetworkError))
            << refused.err;
        for (const std::string& named : {std::string("pmx-get: NetworkError: cannot get the "),
                                         " from https://" + c.host + "/", c.why}) {
            EXPECT_NE(refused.err.find(named), std::string::npos) << named << "\n" << refused.err;
        }
        EXPECT_EQ(refused.out.find("\"event\":\"completed\""), std::string::npos) << refused.out;
        EXPECT_FALSE(std::filesystem::exists(dest + "/big.bin"));
    }
}

}  // namespace

// Killed right after the transfer completed, before it forgot the id: the same command then
// finds the transfer completed and says so, with no new transfer.
TEST_F(GetResumeTest, ATransferAFormerRunCompletedIsReportedCompleted) {
    const std::vector<std::string> args = Args({"--json", "partner", "pkg@2.1", Dest()});
    const std::filesystem::path ids =
        std::filesystem::path(folder_ / "data") / "Corvane Technologies/Pellumax/pmx-get";
    TempFolder first;
    const pid_t child = Spawn(args, first);
    ASSERT_GT(child, 0);
    std::filesystem::path idFile;
    ASSERT_TRUE(PollUntil([&] {
        std::error_code error;
        for (std::filesystem::directory_iterator it(ids, error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().extension() == ".id") idFile = it->path();
        }
        return !idFile.empty();
    }));
    const std::string id = folder_.Read(idFile.lexically_relative(folder_.Path()).string());
    const Outcome completed = Wait(child, first);
    ASSERT_EQ(completed.exitCode, GetExitCode::kSuccess) << completed.err;
    ASSERT_FALSE(std::filesystem::exists(idFile));
    folder_.Write(idFile.lexically_relative(folder_.Path()).string(), id);

    const Outcome again = Run(args);
    ASSERT_EQ(again.exitCode, GetExitCode::kSuccess) << again.err;
    EXPECT_NE(again.out.find("\"event\":\"completed\""), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("\"event\":\"initializing\""), std::string::npos) << again.out;
    EXPECT_FALSE(std::filesystem::exists(idFile));
    ExpectDestMatchesPackage();
}

}  // namespace pmx::tools
