/*
 * Checks timestamps, exception descriptions, the platform version and the standard folders. The
 * folder tests steer the code through environment variables, which belong to the whole process, so
 * ScopedEnv changes them for one block and puts them back. The desktop test also writes a
 * configuration file into a temporary folder and rewrites it between calls.
 */
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "platform/PlatformVersion.h"
#include "platform/StandardFolders.h"
#include "platform/Timestamp.h"

namespace pmx {
namespace {

using namespace std::chrono;

// Sets (or unsets, with nullopt) an environment variable for the scope.
class ScopedEnv {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; string
    // literals do.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied before Set runs, because changing the variable may invalidate
        // the pointer getenv returned. An unset variable leaves old_ empty.
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    // An empty old_ unsets the variable again, so "was not set" is restored too, not turned into
    // an empty value.
    ~ScopedEnv() { Set(old_); }

private:
    void Set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(TimestampTest, SubtractsWholeMillisecondsTruncated) {
    const Timestamp start{Timestamp::Clock::time_point(nanoseconds(5'000'000))};
    // 1,999,900 ns is 1.9999 ms, which must give 1, not 2.
    const Timestamp almostTwo{Timestamp::Clock::time_point(nanoseconds(5'000'000 + 1'999'900))};
    const Timestamp later{Timestamp::Clock::time_point(nanoseconds(5'000'000 + 3'000'000'000))};
    EXPECT_EQ(almostTwo - start, 1u);
    EXPECT_EQ(later - start, 3000u);
    EXPECT_EQ(start - start, 0u);
    EXPECT_EQ(start - later, 0u);  // never wraps around
    EXPECT_FALSE(Timestamp::Now() < start);
}

TEST(ExceptionTest, DescribesTypeAndMessage) {
    const std::runtime_error error("boom");
    EXPECT_EQ(Exception::What(error), "boom");
    // The text of name() differs between compilers, so it is compared with typeid itself and not
    // with a literal.
    EXPECT_EQ(Exception::Type(error), typeid(std::runtime_error).name());
    EXPECT_EQ(Exception::ToString(error), Exception::Type(error) + ";boom");
}

TEST(PlatformVersionTest, ParsesOsRelease) {
    struct Case {
        const char* text;
        const char* version;
    } cases[] = {
        {"NAME=\"Debian\"\nVERSION_ID=\"12\"\n", "12"},
        {"VERSION_ID=22.04\n", "22.04"},
        {"ID=arch\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(ParseOsReleaseVersion(in), c.version) << c.text;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(GlobalCachedPlatformVersion.rfind("OS X ", 0), 0u);
    EXPECT_EQ(GlobalCachedPlatformVersion, GetPlatformVersion());
}

TEST(StandardFoldersTest, ApplicationDataFollowsXdg) {
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv data("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(StandardFolders::ApplicationData(ResourceDomain::User), "/data/home");
    }
    {
        // A relative path does not count: the result falls back to the default below HOME.
        ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
        EXPECT_EQ(StandardFolders::ApplicationData(ResourceDomain::User),
                  "/home/tester/.local/share");
    }
    {
        // Of the colon-separated list, the first entry is the one expected.
        ScopedEnv dirs("XDG_DATA_DIRS", "/opt/share:/usr/share");
        EXPECT_EQ(StandardFolders::ApplicationData(ResourceDomain::Local), "/opt/share");
    }
    {
        ScopedEnv dirs("XDG_DATA_DIRS", std::nullopt);
        EXPECT_EQ(StandardFolders::ApplicationData(ResourceDomain::Local), "/usr/local/share");
    }
}

TEST(StandardFoldersTest, DesktopFromUserDirsOrDefault) {
    // Each % becomes a random hex digit, so parallel runs get separate folders.
    const auto config = boost::filesystem::temp_directory_path() /
                        boost::filesystem::unique_path("pmx-config-%%%%%%%%");
    boost::filesystem::create_directories(config);
    ScopedEnv home("HOME", "/home/tester");
    ScopedEnv xdgConfig("XDG_CONFIG_HOME", config.string());
    // The folder is still empty here, so this is the default without a user-dirs.dirs file.
    EXPECT_EQ(StandardFolders::Desktop(), "/home/tester/Desktop");

    // The temporary stream is closed at the end of the statement, so the text is on file before
    // Desktop reads it.
    std::ofstream(config / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
    EXPECT_EQ(StandardFolders::Desktop(), "/home/tester/Bureau");

    // Opening the file again truncates it. The new answer must show up at once, so a result cached
    // from the previous call would fail here.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"/srv/desk\"\n";
    EXPECT_EQ(StandardFolders::Desktop(), "/srv/desk");
    boost::filesystem::remove_all(config);
}

}  // namespace
}  // namespace pmx
