/*
 * Tests the pmx-pack command line at two levels. Table-driven tests call PackCommandLine::Parse()
 * directly and compare the resulting action, options or error text. The later tests run the built
 * program as a child through RunProgram(), which gathers exit code and both output streams in a
 * ProgramRun, and check what a user or script would see. With() puts the required options in front
 * of a test's own arguments. The signing test chains runs: keygen first, then packing with that
 * key, then verification with the public key keygen printed.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/trust/ReleaseDocument.h"
#include "engine/trust/SignerKey.h"
#include "engine/trust/TrustedKeys.h"
#include "engine/trust/UtcTime.h"
#include "tests/file/FileTestSupport.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/pack/PackCommandLine.h"
#include "tools/pack/SignCommand.h"

namespace pmx::tools {
namespace {

using Action = PackCommandLine::Action;

// Enough to satisfy the required options but without SOURCE and OUTPUT, which a test must add
// itself to get a successful parse.
const std::vector<std::string> kRequired = {"--partner",    "p", "--package", "k",
                                            "--version-id", "1", "--node",    "h:1"};

// The extras come last, so h:1 is the first node in the results and nodes a test adds follow it.
std::vector<std::string> With(std::vector<std::string> extra) {
    std::vector<std::string> args = kRequired;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Mixes the forms "--option=value" and "--option value". The "--" ends the options, which lets the
// output folder be called "-out" without being read as an option.
TEST(PackCommandLineTest, ParsesOptionsAndOperands) {
    const auto result = PackCommandLine::Parse(With({"--chunk-size=64K",
                                                     "--node",
                                                     "h:2=5",
                                                     "--node",
                                                     "https://h:3=2",
                                                     "--node",
                                                     "http://h:4",
                                                     "--name",
                                                     "My App",
                                                     "--run=bin/app",
                                                     "--node-path",
                                                     "/n/",
                                                     "--allow-countries",
                                                     "us,De",
                                                     "--allow-countries=fr",
                                                     "--geo-country",
                                                     "gb",
                                                     "--skip-symlinks",
                                                     "in",
                                                     "--",
                                                     "-out"}));
    ASSERT_EQ(result.action, Action::Pack) << result.error;
    const PackOptions& o = result.options;
    EXPECT_EQ(o.source, "in");
    EXPECT_EQ(o.output, "-out");
    EXPECT_EQ(o.partnerId, "p");
    EXPECT_EQ(o.packageId, "k");
    EXPECT_EQ(o.versionId, "1");
    EXPECT_EQ(o.name, "My App");
    EXPECT_EQ(o.runPath, "bin/app");
    // The K suffix multiplies by 1024, so 64K is 65536 bytes.
    EXPECT_EQ(o.chunkSize, 64u * 1024);
    EXPECT_EQ(o.nodePath, "/n/");
    // Asserted because the lines below index up to nodes[3]: one node from kRequired and three
    // from this test, in the order given.
    ASSERT_EQ(o.nodes.size(), 4u);
    EXPECT_EQ(o.nodes[0].host, "h:1");
    // A node without "=WEIGHT" gets weight 1.
    EXPECT_EQ(o.nodes[0].weight, 1u);
    EXPECT_EQ(o.nodes[1].host, "h:2");
    EXPECT_EQ(o.nodes[1].weight, 5u);
    // The scheme defaults to http when none is written, and a written one is taken off the host,
    // as h:3 and h:4 show.
    EXPECT_EQ(o.nodes[1].scheme, "http");
    EXPECT_EQ(o.nodes[2].host, "h:3");
    EXPECT_EQ(o.nodes[2].weight, 2u);
    EXPECT_EQ(o.nodes[2].scheme, "https");
    EXPECT_EQ(o.nodes[3].host, "h:4");
    EXPECT_EQ(o.nodes[3].scheme, "http");
    // Follows from using --allow-countries; no option here names the policy itself.
    EXPECT_EQ(o.policy, "Whitelist");
    // The option was given twice, as "us,De" and as "fr". The lists add up in order, and the codes
    // are turned to upper case.
    EXPECT_EQ(o.countryCodes, (std::vector<std::string>{"US", "DE", "FR"}));
    EXPECT_EQ(o.geolocationCountry, "GB");
    EXPECT_TRUE(o.skipSymlinks);
}

TEST(PackCommandLineTest, HelpVersionAndUsageErrors) {
    // Several rows fix an order of checks. "-h --bogus" is help, so the bad option after it does
    // not matter. "--expires 30x" without a key complains about the value, while "--expires 30d"
    // complains about the missing key: values are checked before combinations. A value starting
    // with a dash, as in "--chunk-size -1", is still taken as the value. 99999999999G has readable
    // digits, but times 2^30 it is about 1.07e20, more than 64 bits hold. 36700d is over 100 years
    // and refused, while 400d passes in the signing test below.
    const struct {
        std::vector<std::string> args;
        Action action;
        // A part of the expected message; some rows give its beginning and leave out the hint on
        // the expected form.
        const char* error;
    } cases[] = {
        {{"--help"}, Action::Help, ""},
        {{"-h", "--bogus"}, Action::Help, ""},
        {{"--version"}, Action::Version, ""},
        {{"--help=x"}, Action::UsageError, "option '--help' takes no value"},
        {{}, Action::UsageError, "expected a SOURCE folder and an OUTPUT folder"},
        {With({"in"}), Action::UsageError, "expected a SOURCE folder"},
        {With({"in", "out", "more"}), Action::UsageError, "expected a SOURCE folder"},
        {With({"--bogus", "x", "in", "out"}), Action::UsageError, "unrecognized option '--bogus'"},
        {With({"in", "out", "--name"}), Action::UsageError, "option '--name' requires a value"},
        {{"--package", "k", "--version-id", "1", "--node", "h", "in", "out"},
         Action::UsageError,
         "missing required option '--partner'"},
        {{"--partner", "p", "--package", "k", "--version-id", "1", "in", "out"},
         Action::UsageError,
         "missing required option '--node'"},
        {With({"--chunk-size", "0", "in", "out"}), Action::UsageError,
         "invalid value '0' for '--chunk-size': expected a whole number of at least 1, "
         "with an optional K, M or G suffix"},
        {With({"--chunk-size", "1X", "in", "out"}), Action::UsageError,
         "invalid value '1X' for '--chunk-size'"},
        {With({"--chunk-size", "-1", "in", "out"}), Action::UsageError,
         "invalid value '-1' for '--chunk-size'"},
        {With({"--chunk-size", "99999999999G", "in", "out"}), Action::UsageError,
         "invalid value '99999999999G' for '--chunk-size'"},
        {With({"--node", "=3", "in", "out"}), Action::UsageError,
         "invalid value '=3' for '--node': expected [http://|https://]HOST[=WEIGHT]"},
        {With({"--node", "ftp://h", "in", "out"}), Action::UsageError,
         "invalid value 'ftp://h' for '--node': expected [http://|https://]HOST[=WEIGHT]"},
        {With({"--node", "https://", "in", "out"}), Action::UsageError,
         "invalid value 'https://' for '--node'"},
        {With({"--node", "h=x", "in", "out"}), Action::UsageError,
         "invalid value 'h=x' for '--node'"},
        {With({"--allow-countries", "USA", "in", "out"}), Action::UsageError,
         "invalid value 'USA' for '--allow-countries': expected two-letter country codes like "
         "US,DE"},
        {With({"--block-countries", "US,", "in", "out"}), Action::UsageError,
         "invalid value 'US,' for '--block-countries'"},
        {With({"--allow-countries", "US", "--block-countries", "DE", "in", "out"}),
         Action::UsageError,
         "options '--allow-countries' and '--block-countries' exclude each other"},
        {With({"--geo-country", "1A", "in", "out"}), Action::UsageError,
         "invalid value '1A' for '--geo-country': expected a two-letter country code"},
        {With({"--signing-key", "k.pem", "in", "out"}), Action::UsageError,
         "option '--signing-key' needs '--release-number'"},
        {With({"--release-number", "3", "in", "out"}), Action::UsageError,
         "options '--release-number' and '--expires' need '--signing-key'"},
        {With({"--expires", "30d", "in", "out"}), Action::UsageError,
         "options '--release-number' and '--expires' need '--signing-key'"},
        {With({"--signing-key", "k.pem", "--release-number", "x", "in", "out"}), Action::UsageError,
         "invalid value 'x' for '--release-number': expected a whole number"},
        {With({"--release-number", "-1", "in", "out"}), Action::UsageError,
         "invalid value '-1' for '--release-number'"},
        {With({"--expires", "30x", "in", "out"}), Action::UsageError,
         "invalid value '30x' for '--expires': expected a UTC date (2027-01-31), date and time "
         "(2027-01-31T12:00:00Z) or a lifetime like 30d or 12h"},
        {With({"--expires", "0d", "in", "out"}), Action::UsageError,
         "invalid value '0d' for '--expires'"},
        {With({"--expires", "d", "in", "out"}), Action::UsageError,
         "invalid value 'd' for '--expires'"},
        {With({"--expires", "36700d", "in", "out"}), Action::UsageError,
         "invalid value '36700d' for '--expires'"},
        {With({"--expires", "2027-02-30", "in", "out"}), Action::UsageError,
         "invalid value '2027-02-30' for '--expires'"},
        {With({"--expires", "2020-01-01", "in", "out"}), Action::UsageError,
         "invalid value '2020-01-01' for '--expires': expected a time in the future"},
    };
    for (const auto& c : cases) {
        const auto result = PackCommandLine::Parse(c.args);
        // Names the failing row in the test output, as the rows have no titles.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(result.action, c.action) << joined;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << joined << ": " << result.error;
    }
    // Searching backwards from position 0 can match at the very start alone, so this checks that
    // the help begins with the usage line.
    EXPECT_EQ(PackCommandLine::HelpText().rfind("Usage: pmx-pack [OPTION]... SOURCE OUTPUT\n", 0),
              0u);
}

TEST(PackCommandLineTest, ParsesSigningOptions) {
    using std::chrono::hours;
    const struct {
        std::vector<std::string> extra;
        // Stays unused, at zero hours, in the rows that give a date.
        hours lifetime;  // from the time of parsing, when no date is given
        const char* date;
    } cases[] = {
        {{}, hours(30 * 24), nullptr},
        {{"--expires", "12h"}, hours(12), nullptr},
        {{"--expires=400d"}, hours(400 * 24), nullptr},
        {{"--expires", "2100-01-31"}, hours(0), "2100-01-31T00:00:00Z"},
        {{"--expires", "2100-01-31T12:30:00Z"}, hours(0), "2100-01-31T12:30:00Z"},
    };
    for (const auto& c : cases) {
        // The signing options that each row needs come first, then the row's --expires, then the
        // operands; With() adds the required options in front.
        std::vector<std::string> args = {"--signing-key", "k.pem", "--release-number", "12"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {"in", "out"});
        // A lifetime is counted from a clock reading inside Parse(), which the test cannot see.
        // Taking the time before and after brackets it: for 12h the expiry must lie between before
        // + 12h and after + 12h. Rounding it down to whole seconds would break the lower bound.
        const auto before = std::chrono::system_clock::now();
        const auto result = PackCommandLine::Parse(With(args));
        const auto after = std::chrono::system_clock::now();
        ASSERT_EQ(result.action, Action::Pack) << result.error;
        EXPECT_EQ(result.options.signingKeyFile, "k.pem");
        EXPECT_EQ(result.options.releaseNumber, 12u);
        // A fixed date has one exact result. A date without a time means midnight UTC, so
        // 2100-01-31 gives 2100-01-31T00:00:00Z.
        if (c.date) {
            EXPECT_EQ(UtcTime::Format(result.options.expires), c.date);
        } else {
            EXPECT_GE(result.options.expires, before + c.lifetime) << c.lifetime.count();
            EXPECT_LE(result.options.expires, after + c.lifetime) << c.lifetime.count();
        }
    }
    // Without signing options the key file stays empty and parsing needs no release number.
    EXPECT_TRUE(PackCommandLine::Parse(With({"in", "out"})).options.signingKeyFile.empty());
}

struct ProgramRun {
    // Remains -1 when the program could not be started or ended by a signal, so such a run cannot
    // pass for one of the codes 0, 1 or 2.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs pmx-pack; as the unprivileged user "nobody" when `unprivileged` (so that file
// permissions bind even when the tests run as root).
ProgramRun RunProgram(const file::test::TempFolder& folder, std::vector<std::string> args,
                      bool unprivileged = false) {
    // Both insertions go to the front, so the program must be put in first: setpriv then stands
    // before it and gets pmx-pack and its arguments as the command to run.
    args.insert(args.begin(), PMX_PACK_PROGRAM);
    if (unprivileged) {
        args.insert(args.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    ProgramRun run;
    const pid_t child = test::SpawnWithOutput(args, folder);
    if (child < 0) return run;
    int status = 0;
    // WEXITSTATUS has a meaning only after a normal exit, hence the WIFEXITED test.
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    // Read after waitpid(), when the child has finished writing. The two files lie in the folder
    // itself, which is why tests keep their sources below `src`, where they are not packed along.
    run.out = folder.Read("stdout");
    run.err = folder.Read("stderr");
    return run;
}

// Walks through the exit codes in one folder: 0 for success, 2 for wrong usage, 1 for a failure
// while packing. The steps build on each other, so their order matters.
TEST(PackCommandLineTest, ProgramExitCodesAndMessages) {
    file::test::TempFolder folder;
    folder.Write("src/a", "bytes");
    // The byte E9 alone at the end of a name is not valid UTF-8. The packer must refuse it and
    // print it escaped, as \xE9, so that the message itself stays readable.
    folder.Write("src/caf\xE9", "bytes");

    const ProgramRun help = RunProgram(folder, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, PackCommandLine::HelpText() + SignCommand::HelpText());
    EXPECT_EQ(help.err, "");

    const ProgramRun usage = RunProgram(folder, {"--bogus"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err,
              "pmx-pack: unrecognized option '--bogus'\n"
              "Try 'pmx-pack --help' for more information.\n");

    const ProgramRun failed = RunProgram(folder, With({folder / "src", folder / "out"}));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err,
              "pmx-pack: error: name is not valid UTF-8: '" + (folder / "src/caf") + "\\xE9'\n");

    // Takes away the name that made the last run fail; the same source and output folders can then
    // be packed.
    std::filesystem::remove(folder / "src/caf\xE9");
    std::filesystem::create_symlink("a", folder / "src/link");
    const ProgramRun packed =
        RunProgram(folder, With({"--skip-symlinks", folder / "src", folder / "out"}));
    EXPECT_EQ(packed.exitCode, 0);
    // The skipped link adds neither to the file count nor to the 5 bytes; it shows up as a warning
    // on stderr while the exit code stays 0.
    EXPECT_EQ(packed.out, "packed 1 file (5 bytes) as k 1 into " + (folder / "out") + "\n");
    EXPECT_EQ(packed.err,
              "pmx-pack: warning: skipping symbolic link '" + (folder / "src/link") + "'\n");

    // The signing subcommands go their own way through the program.
    const ProgramRun keygen = RunProgram(folder, {"keygen", folder / "signer.pem"});
    EXPECT_EQ(keygen.exitCode, 0);
    EXPECT_EQ(keygen.err, "");
    // The public key's text of 44 characters and a newline, as the next check confirms by deriving
    // the text again from the private key file.
    ASSERT_EQ(keygen.out.size(), 45u);
    EXPECT_EQ(SignerKey::ReadPrivate(folder / "signer.pem").PublicText() + "\n", keygen.out);
}

TEST(PackCommandLineTest, ProgramSignsWithTheKeyItMade) {
    file::test::TempFolder folder;
    folder.Write("src/a", "bytes");
    const ProgramRun keygen = RunProgram(folder, {"keygen", folder / "signer.pem"});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    // Drops the newline that ends the printed key, leaving the text to parse.
    const std::string publicKey = keygen.out.substr(0, keygen.out.find('\n'));

    const ProgramRun missing =
        RunProgram(folder, With({"--signing-key", folder / "nope.pem", "--release-number", "3",
                                 folder / "src", folder / "out"}));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "pmx-pack: error: signing key: cannot read the private key file " +
                               (folder / "nope.pem") + ": No such file or directory\n");
    // The key is read before output is made, so a wrong key path leaves nothing behind, not even
    // the folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));

    const ProgramRun packed =
        RunProgram(folder, With({"--signing-key", folder / "signer.pem", "--release-number", "3",
                                 "--expires", "2d", folder / "src", folder / "out"}));
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    // The partner, package and release number must match those given to the program. The clock is
    // read after packing, which the expiry check below relies on.
    const ReleaseDocument::Expectations expected{"p", "k", "", std::chrono::system_clock::now(), 3};
    // Verifies with nothing but the key that keygen printed, so the program's private and public
    // halves have to belong together.
    const ReleaseDocument current = ReleaseDocument::Verify(
        folder.Read("out/manifests/k/current.release"), TrustedKeys::Parse(publicKey), expected);
    EXPECT_EQ(current.Signed().versionId, "1");
    // Ties the signed document to the manifest next to it: both are read as published, and a
    // mismatch would throw.
    EXPECT_NO_THROW(current.CheckManifest(folder.Read("out/manifests/k/current.xml")));
    // "2d" is 48 hours from the packing, which happened shortly before expected.now. Asking for
    // more than 47 leaves an hour for a slow run.
    EXPECT_GT(current.Signed().expires, expected.now + std::chrono::hours(47));
}

TEST(PackCommandLineTest, ProgramNamesUnreadableFilesAndFolders) {
    // Root may read files whatever their mode, so the removed permissions would have no effect. In
    // that case the program is run as another user, which needs setpriv.
    const bool root = geteuid() == 0;
    if (root && access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "running as root without setpriv: permissions would not bind";
    }
    file::test::TempFolder folder;
    folder.Write("src/a", "bytes");
    folder.Write("src/sub/b", "bytes");
    std::filesystem::create_directory(folder / "out");
    // The folder belongs to the user running the tests, so the unprivileged child could not write
    // there without this. The cause of the failure would then be the output and not the unreadable
    // source.
    std::filesystem::permissions(folder / "out", std::filesystem::perms::all);
    const struct {
        const char* path;
        std::string error;
    } cases[] = {
        {"src/a", "cannot read '" + (folder / "src/a") + "': Permission denied"},
        {"src/sub", "cannot read folder '" + (folder / "src/sub") + "': Permission denied"},
    };
    for (const auto& c : cases) {
        // Remembers the mode so that it can be put back after the run.
        const auto mode = std::filesystem::status(folder / c.path).permissions();
        std::filesystem::permissions(folder / c.path, std::filesystem::perms::none);
        const ProgramRun run = RunProgram(folder, With({folder / "src", folder / "out"}), root);
        // Restored right after the run and before the checks. Otherwise src/a would still be
        // unreadable in the src/sub case and could be reported in its place, and a closed folder
        // could hinder the cleanup.
        std::filesystem::permissions(folder / c.path, mode);
        EXPECT_EQ(run.exitCode, 1) << c.path;
        EXPECT_EQ(run.err, "pmx-pack: error: " + c.error + "\n") << c.path;
        // A failed run must not leave a version folder that looks like a finished package.
        EXPECT_FALSE(std::filesystem::exists(folder / "out/packages/p/k/1")) << c.path;
    }
}

}  // namespace
}  // namespace pmx::tools
