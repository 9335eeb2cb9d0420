/*
 * Runs one table of errno values through two routes that must agree: posix::Error::HandleError,
 * which takes the bare number, and Filesystem::ProcessErrorCode, which takes a std::error_code.
 * Outcome turns whatever is thrown into a short name, so every row compares as a string. Two
 * smaller tests cover a code from a foreign category and a throw requested without an error.
 */
#include <cerrno>
#include <ios>
#include <system_error>

#include <gtest/gtest.h>

#include "file/Filesystem.h"
#include "file/posix/Error.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::file {
namespace {

using test::Outcome;

// One answer per error, whether a system call or the file system library failed.
const struct {
    // 0 means success: for it both routes must return without throwing.
    int error;
    const char* outcome;
} kErrorCases[] = {
    {0, "none"},
    {ENOENT, "NotFound"},
    {ENXIO, "NotFound"},
    {ENODEV, "NotFound"},
    {ENOTDIR, "BadPath"},
    {EISDIR, "BadPath"},
    {ELOOP, "BadPath"},
    {EINVAL, "BadPath"},
    {ENAMETOOLONG, "BadPath"},
    {EOPNOTSUPP, "BadPath"},
    {ENOMEM, "bad_alloc"},
    {EPERM, "Inaccessible"},
    {EACCES, "Inaccessible"},
    {EROFS, "Inaccessible"},
    {EBUSY, "InUse"},
    {EEXIST, "InUse"},
    {ETXTBSY, "InUse"},
    {ENOTEMPTY, "InUse"},
    {EAGAIN, "InUse"},
    {EMFILE, "InUse"},  // a full descriptor table is not a full disk
    {ENFILE, "InUse"},
    {ENOSPC, "InsufficientSpace"},
    {EDQUOT, "InsufficientSpace"},
    {EFBIG, "InsufficientSpace"},
    {EOVERFLOW, "InsufficientSpace"},
    {EIO, "Unknown"},
};

TEST(ErrorMappingTest, SystemCallsAndTheFileSystemLibraryGetTheSameAnswer) {
    for (const auto& c : kErrorCases) {
        EXPECT_EQ(Outcome([&] { posix::Error::HandleError(c.error); }), c.outcome)
            << "errno " << c.error;
        // An errno value can arrive under either standard category, so ENOSPC has to give
        // InsufficientSpace under both.
        for (const std::error_category* category :
             {&std::system_category(), &std::generic_category()}) {
            EXPECT_EQ(
                Outcome([&] { Filesystem::ProcessErrorCode(std::error_code(c.error, *category)); }),
                c.outcome)
                << "errno " << c.error << " " << category->name();
        }
    }
}

TEST(ErrorMappingTest, ErrorsOfOtherCategoriesAreUnknown) {
    // A stream error's number is no errno value, so the category must be looked at before the
    // number is mapped.
    EXPECT_EQ(
        Outcome([] { Filesystem::ProcessErrorCode(std::make_error_code(std::io_errc::stream)); }),
        "Unknown");
}

TEST(ErrorMappingTest, ThrowErrorReportsUnknownWhenThereIsNoError) {
    // HandleError lets 0 pass, but ThrowError must throw even then.
    EXPECT_EQ(Outcome([] { posix::Error::ThrowError(0); }), "Unknown");
    EXPECT_EQ(Outcome([] { posix::Error::ThrowError(ENOSPC); }), "InsufficientSpace");
}

}  // namespace
}  // namespace pmx::file
