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

struct ErrorCase {
    int error;
    const char* posix;   // posix::Error::HandleError
    const char* system;  // Filesystem::ProcessErrorCode
};

// The two mappings disagree on purpose: each call site uses the table of the call that failed.
const ErrorCase kErrorCases[] = {
    {0, "none", "none"},
    {ENOENT, "NotFound", "NotFound"},
    {ENXIO, "BadPath", "NotFound"},
    {ENODEV, "Unknown", "NotFound"},
    {ENOTDIR, "BadPath", "BadPath"},
    {EISDIR, "BadPath", "Unknown"},
    {EAGAIN, "BadPath", "Unknown"},
    {ENAMETOOLONG, "BadPath", "BadPath"},
    {EINVAL, "Unknown", "BadPath"},
    {EOPNOTSUPP, "Unknown", "BadPath"},
    {ENOMEM, "bad_alloc", "bad_alloc"},
    {EPERM, "Unknown", "Inaccessible"},
    {EACCES, "Inaccessible", "Inaccessible"},
    {EROFS, "Inaccessible", "Inaccessible"},
    {EBUSY, "Unknown", "InUse"},
    {EEXIST, "InUse", "InUse"},
    {ETXTBSY, "InUse", "InUse"},
    {ENOTEMPTY, "Unknown", "InUse"},
    {ENFILE, "InsufficientSpace", "Unknown"},
    {ENOSPC, "InsufficientSpace", "InsufficientSpace"},
    {EDQUOT, "InsufficientSpace", "Unknown"},
    {EOVERFLOW, "InsufficientSpace", "Unknown"},
    {EFBIG, "Unknown", "InsufficientSpace"},
    {EIO, "Unknown", "Unknown"},
};

TEST(ErrorMappingTest, PosixErrorNumbers) {
    for (const auto& c : kErrorCases) {
        EXPECT_EQ(Outcome([&] { posix::Error::HandleError(c.error); }), c.posix)
            << "errno " << c.error;
    }
}

TEST(ErrorMappingTest, ErrorCodesBySystemAndGenericCategory) {
    for (const auto& c : kErrorCases) {
        EXPECT_EQ(
            Outcome([&] {
                Filesystem::ProcessErrorCode(std::error_code(c.error, std::system_category()));
            }),
            c.system)
            << "errno " << c.error;
        EXPECT_EQ(
            Outcome([&] {
                Filesystem::ProcessErrorCode(std::error_code(c.error, std::generic_category()));
            }),
            c.system)
            << "errno " << c.error;
    }
}

TEST(ErrorMappingTest, ErrorsOfOtherCategoriesAreUnknown) {
    EXPECT_EQ(
        Outcome([] { Filesystem::ProcessErrorCode(std::make_error_code(std::io_errc::stream)); }),
        "Unknown");
}

TEST(ErrorMappingTest, ThrowErrorReportsUnknownWhenThereIsNoError) {
    EXPECT_EQ(Outcome([] { posix::Error::ThrowError(0); }), "Unknown");
    EXPECT_EQ(Outcome([] { posix::Error::ThrowError(ENOSPC); }), "InsufficientSpace");
}

}  // namespace
}  // namespace pmx::file
