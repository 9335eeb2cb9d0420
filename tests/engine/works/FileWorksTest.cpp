/*
 * Executes single file works on real files in a temporary folder, and checks the returned status
 * together with what is left on disk. The works share one data object per file: a successful
 * opening puts the open file into it, and a successful close takes it out again. The preallocation
 * choice travels through the interface, so it is set before each opening. Tests that need another
 * user or a private mount run in a child process and report by string: empty for a pass, a SKIP:
 * prefix when the machine does not allow the setup, and other text for a failure.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/manifest/PackageManifest.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferStatusData.h"
#include "engine/works/AllowExecuteWork.h"
#include "engine/works/CheckPreallocateWork.h"
#include "engine/works/CloseFileWork.h"
#include "engine/works/OpenAndAllocateFileWork.h"
#include "engine/works/OpenExistingFileWork.h"
#include "engine/works/TransferFileExceptionData.h"
#include "engine/works/TransferSharedFileData.h"
#include "file/InsufficientSpaceException.h"
#include "file/UnknownException.h"
#include "tests/engine/works/FileWorksSupport.h"
#include "tests/file/FileTestSupport.h"

namespace pmx::test {
namespace {

namespace fs = std::filesystem;
using file::test::TempFolder;

// Returns 0 when the path cannot be examined. The number is used to show that a file was changed
// in place: a file put in its place under the same name would normally have another one.
ino_t Inode(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Empty when there is no data and also when the data is of another type, so expecting an empty
// summary does not prove that the status carries nothing.
std::string MessageOf(const WorkStatus& status) {
    const auto* data = dynamic_cast<const TransferErrorData*>(status.data.get());
    return data ? data->ErrorSummary() : "";
}

class FileWorksTest : public ::testing::Test {
protected:
    // The path is relative to the interface's destination, which is the temporary folder here.
    std::shared_ptr<TransferSharedFileData> FileData(const std::string& path, uint64_t size) {
        return TransferSharedFileData::Create(path, size);
    }
    WorkStatus OpenAndAllocate(const std::shared_ptr<TransferSharedFileData>& data) {
        return OpenAndAllocateFileWork::Create(iface_, data)->Execute();
    }

    // The order matters: the interface is built from the two members before it, and is destroyed
    // before them.
    TempFolder temp_;
    DestinationFilesystem filesystem_;
    std::shared_ptr<FakeWorkInterface> iface_ =
        std::make_shared<FakeWorkInterface>(filesystem_, temp_.Path());
};

TEST_F(FileWorksTest, PreallocationIsDecidedByTheDestinationVolume) {
    using Kind = DestinationFilesystem::VolumeKind;
    // A volume that cannot say whether it is USB does not stop the transfer: the work succeeds,
    // preallocates and leaves a note in its status. Only a missing volume is fatal, and for that
    // row the preallocate value is not checked.
    const struct {
        const char* name;
        Kind volume;
        WorkResult result;
        bool preallocate;
        std::string summary;
    } cases[] = {
        {"internal", Kind::Internal, WorkResult::Success, true, ""},
        {"usb", Kind::Usb, WorkResult::Success, false, ""},
        {"cannot tell", Kind::Unknown, WorkResult::Success, true,
         "error|0|Volume::IsUsb threw an exception"},
        {"missing destination", Kind::Missing, WorkResult::FatalError, false, ""},
    };
    for (const auto& c : cases) {
        filesystem_.volume = c.volume;
        // Starts from the opposite of the expected choice, so that the check passes only if the
        // work wrote it. For usb, where false is expected, it starts as true.
        iface_->SetPreallocate(!c.preallocate);
        const WorkStatus status = CheckPreallocateWork::Create(iface_)->Execute();
        EXPECT_EQ(status.result, c.result) << c.name;
        EXPECT_EQ(MessageOf(status), c.summary) << c.name;
        if (c.result == WorkResult::Success) {
            EXPECT_EQ(iface_->ParamsSafe().preallocate, c.preallocate) << c.name;
        } else {
            EXPECT_EQ(ErrorOf(status), TransferError::FileAccessError) << c.name;
        }
    }
}

// What is on disk before, the preallocation choice, and what the opening leaves. A file of
// another size is cut or extended where it is, so the bytes it holds stay for the chunk checks.
TEST_F(FileWorksTest, OpeningReusesCompleteFilesAndResizesWrongSizedOnesInPlace) {
    // Six zero bytes bring the four existing ones to the wanted size of 10.
    const std::string zeros(6, '\0');
    // With preallocation a file has its full size right after opening. Without it, a missing file
    // starts empty and a shorter one keeps its length, to grow with the writes. A longer one is
    // cut to 10 either way. The last row differs from the other missing files: with a size of 0
    // the file is opened, but not reported as created by the opening.
    const struct {
        const char* name;
        const char* existing;  // null: no file
        bool preallocate;
        uint64_t size;
        std::string after;
        bool createdByOpen;
    } cases[] = {
        {"missing, preallocated", nullptr, true, 10, std::string(10, '\0'), true},
        {"missing, growing", nullptr, false, 10, "", true},
        {"complete, preallocated", "0123456789", true, 10, "0123456789", false},
        {"complete, growing", "0123456789", false, 10, "0123456789", false},
        {"shorter, preallocated", "0123", true, 10, "0123" + zeros, false},
        {"shorter, growing", "0123", false, 10, "0123", false},
        {"longer, preallocated", "0123456789ab", true, 10, "0123456789", false},
        {"longer, growing", "0123456789ab", false, 10, "0123456789", false},
        {"empty file over bytes", "0123", true, 0, "", false},
        {"empty file, growing", "0123", false, 0, "", false},
        {"empty file, missing", nullptr, true, 0, "", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, d0, d1 and so on. For a missing file the folder is
        // missing as well, so the opening has to create both.
        const std::string path = "d" + std::to_string(index++) + "/f.bin";
        if (c.existing) temp_.Write(path, c.existing);
        const ino_t before = Inode(temp_ / path);
        iface_->SetPreallocate(c.preallocate);
        // The file system is shared by all the cases, so the count starts again to cover this
        // opening alone.
        filesystem_.deletions = 0;
        const auto data = FileData(path, c.size);
        const WorkStatus status = OpenAndAllocate(data);
        ASSERT_EQ(status.result, WorkResult::Success);
        // Has to stop the case on failure, since the next line uses the file.
        ASSERT_TRUE(data->file);
        EXPECT_EQ(data->file->Size(), c.after.size());
        EXPECT_EQ(temp_.Read(path), c.after);
        EXPECT_EQ(data->createdByOpen, c.createdByOpen);
        // Deleting a file and creating it anew could give the right size too. The zero count, and
        // the unchanged inode below, show that the existing file was kept.
        EXPECT_EQ(filesystem_.deletions.load(), 0);
        if (c.existing) {
            EXPECT_EQ(Inode(temp_ / path), before);
        }
    }
}

// Another transfer of the same file system has the file open and is filling it, or is giving
// it its size this moment: whatever its size, this opening leaves it alone (in use, retryable,
// naming the file) instead of resizing it under the other.
TEST_F(FileWorksTest, AFileAnotherTransferHoldsIsNeverResized) {
    // A row either has a second handle open or has the resize itself refused. There is no row for
    // a shorter file that grows, because such a file needs no resize: the test above leaves it at
    // its 4 bytes.
    const struct {
        const char* name;
        const char* existing;
        bool preallocate;
        bool held;  // else being resized
    } cases[] = {
        {"shorter, preallocated", "0123", true, true},
        {"longer, preallocated", "0123456789ab", true, true},
        {"longer, growing", "0123456789ab", false, true},
        {"being resized, shorter, preallocated", "0123", true, false},
        {"being resized, longer, growing", "0123456789ab", false, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "held" + std::to_string(index++) + ".bin";
        temp_.Write(path, c.existing);
        const ino_t before = Inode(temp_ / path);
        // Set before the opening, when the file takes it over. In the held rows resizing is not
        // refused here, so the other handle alone has to stop the work.
        filesystem_.refuseResize = !c.held;
        // Has to live until the end of the iteration. If it were dropped before the work ran,
        // nothing would hold the file and the work could resize it.
        const std::shared_ptr<file::SharedFile> other =
            c.held ? filesystem_.OpenSharedFile(temp_.Path(), path, file::OpenType::OpenOrCreate,
                                                true, 0, 11)
                   : nullptr;
        iface_->SetPreallocate(c.preallocate);
        filesystem_.deletions = 0;
        const auto data = FileData(path, 10);
        const WorkStatus status = OpenAndAllocate(data);
        EXPECT_EQ(status.result, WorkResult::RetryableError);
        EXPECT_EQ(ErrorOf(status), TransferError::FileAccessError);
        const auto* explained = dynamic_cast<const TransferStatusData*>(status.data.get());
        // Stops here when the data is missing or of another type, since the next check uses the
        // pointer.
        ASSERT_NE(explained, nullptr);
        // The slash binds tighter than the plus, so this looks for the whole path, folder
        // included, between single quotes.
        EXPECT_NE(explained->Explain().find("'" + temp_ / path + "'"), std::string::npos)
            << explained->Explain();
        // A failed opening hands out no file, so nothing can be written through this data object.
        EXPECT_FALSE(data->file);
        EXPECT_EQ(filesystem_.deletions.load(), 0);
        EXPECT_EQ(Inode(temp_ / path), before);
        EXPECT_EQ(temp_.Read(path), c.existing);
    }
}

// A link already in the destination, where a package file goes, to a file or a folder
// outside: nothing outside is opened, created or changed, and the file is not the transfer's.
TEST_F(FileWorksTest, LinksInTheDestinationAreNeverFollowed) {
    // A second temporary folder, so that anything reached through a link lies outside the
    // destination.
    TempFolder outside;
    // The text has 6 bytes, exactly the size asked for below. A work that followed the link would
    // find a complete file and succeed, so the size cannot be what makes it fail.
    outside.Write("theirs.bin", "theirs");
    fs::create_symlink(outside / "theirs.bin", temp_ / "file.bin");
    fs::create_symlink(outside.Path(), temp_ / "folder");
    // The link is, in turn, the file itself, a folder leading to an existing file, a folder in
    // which another folder would have to be created, and a link to a folder where a file should
    // go.
    for (const char* path : {"file.bin", "folder/theirs.bin", "folder/new/x.bin", "folder"}) {
        for (const bool preallocate : {true, false}) {
            iface_->SetPreallocate(preallocate);
            const auto data = FileData(path, 6);
            const auto work = OpenAndAllocateFileWork::Create(iface_, data);
            const WorkStatus status = work->Execute();
            EXPECT_EQ(status.result, WorkResult::FatalError) << path;
            EXPECT_EQ(ErrorOf(status), TransferError::FileAccessError) << path;
            EXPECT_FALSE(work->Opened()) << path;
        }
    }
    EXPECT_EQ(outside.Read("theirs.bin"), "theirs");
    EXPECT_FALSE(fs::exists(outside / "new"));
    // Catches a work that removes the link and puts a file in its place, which the checks on the
    // outside folder would not show.
    EXPECT_TRUE(fs::is_symlink(temp_ / "file.bin"));
    // The count is not reset in this test, so it covers all eight openings.
    EXPECT_EQ(filesystem_.deletions.load(), 0);
}

TEST_F(FileWorksTest, VerificationOpensOnlyFilesOfTheRightSize) {
    temp_.Write("good.bin", "0123456789");
    temp_.Write("short.bin", "0123");
    temp_.Write("empty.bin", "");
    // The link points to a file of the right size, so this row can fail only because the path is a
    // link.
    fs::create_symlink(temp_ / "good.bin", temp_ / "link.bin");
    // Verification neither creates nor resizes. A wrong size, a missing file and a link all come
    // back as a plain failure with a checksum error, neither fatal nor retryable. Of these, only
    // the wrong size has an error summary.
    const struct {
        const char* path;
        uint64_t size;
        WorkResult result;
        TransferError error;
        std::string summary;
    } cases[] = {
        {"good.bin", 10, WorkResult::Success, TransferError::None, ""},
        {"empty.bin", 0, WorkResult::Success, TransferError::None, ""},
        {"short.bin", 10, WorkResult::Failure, TransferError::ChecksumError,
         "error|6|OpenExistingFileWork::ExecuteTask: size mismatch"},
        {"missing.bin", 10, WorkResult::Failure, TransferError::ChecksumError, ""},
        {"link.bin", 10, WorkResult::Failure, TransferError::ChecksumError, ""},
    };
    for (const auto& c : cases) {
        const auto data = FileData(c.path, c.size);
        const WorkStatus status = OpenExistingFileWork::Create(iface_, data)->Execute();
        EXPECT_EQ(status.result, c.result) << c.path;
        EXPECT_EQ(ErrorOf(status), c.error) << c.path;
        EXPECT_EQ(MessageOf(status), c.summary) << c.path;
        // People are told which file.
        const auto payload = std::dynamic_pointer_cast<const TransferStatusData>(status.data);
        // Rows that expect an error cannot slip past this condition: without transfer data
        // ErrorOf() would have given None and failed the check above.
        if (payload) {
            // Searching backwards from position 0 can match only at the very start, so the
            // explanation has to begin with the quoted path.
            EXPECT_EQ(payload->Explain().rfind("'" + temp_ / c.path + "'", 0), 0u)
                << payload->Explain();
        }
        EXPECT_EQ(data->file != nullptr, c.result == WorkResult::Success) << c.path;
    }
    // Trying to verify a missing file must not leave an empty one behind.
    EXPECT_FALSE(fs::exists(temp_ / "missing.bin"));
}

// Unprivileged, since root may write any file: a read-only file verifies.
TEST_F(FileWorksTest, VerificationOpensReadOnlyFiles) {
    temp_.Write("ro.bin", "0123456789");
    fs::permissions(temp_ / "ro.bin", fs::perms(0444));
    // Root cannot be regained once it is given up this way, so it happens in a child and the
    // parent keeps its rights for the remaining tests and the cleanup.
    const std::string report = file::test::RunInChild([&]() -> std::string {
        // The group goes first, because after setuid() the process no longer has the right to
        // change it. A process that is not root has nothing to drop and goes straight on.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            return "SKIP: cannot drop root privileges";
        }
        DestinationFilesystem filesystem;
        const auto iface = std::make_shared<FakeWorkInterface>(filesystem, temp_.Path());
        const auto data = TransferSharedFileData::Create("ro.bin", 10);
        const WorkStatus status = OpenExistingFileWork::Create(iface, data)->Execute();
        if (status.result != WorkResult::Success) return "open failed: " + MessageOf(status);
        // Closing is part of the check: it has to succeed on a file that this user may not write.
        if (CloseFileWork::Create(iface, data)->Execute().result != WorkResult::Success) {
            return "close failed";
        }
        return "";
    });
    if (report.rfind("SKIP:", 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

// A file is complete only once the disk has taken its bytes.
TEST_F(FileWorksTest, ClosingSyncsAndAFailedSyncIsAFileError) {
    // The kind of exception decides the outcome: an unknown one is fatal, while a lack of space
    // can be retried once room is made.
    const struct {
        const char* name;
        std::exception_ptr failure;
        WorkResult result;
        TransferError error;
    } cases[] = {
        {"synced", nullptr, WorkResult::Success, TransferError::None},
        {"device error", std::make_exception_ptr(file::UnknownException()), WorkResult::FatalError,
         TransferError::FileError},
        {"volume full", std::make_exception_ptr(file::InsufficientSpaceException()),
         WorkResult::RetryableError, TransferError::InsufficientSpace},
    };
    for (const auto& c : cases) {
        // Set before the opening, because the file takes the failure over at that moment. It is
        // null in the first row, so there the real flush runs.
        filesystem_.syncFailure = c.failure;
        const auto data = FileData(std::string(c.name) + ".bin", 4);
        ASSERT_EQ(OpenAndAllocate(data).result, WorkResult::Success) << c.name;
        const WorkStatus status = CloseFileWork::Create(iface_, data)->Execute();
        EXPECT_EQ(status.result, c.result) << c.name;
        EXPECT_EQ(ErrorOf(status), c.error) << c.name;
        // A file that failed to sync stays open for another try.
        EXPECT_EQ(data->file == nullptr, c.result == WorkResult::Success) << c.name;
    }
}

TEST_F(FileWorksTest, OnlyFilesOfExecutableTypesBecomeExecutable) {
    // This script has no interpreter line and bin/tool has no extension, so a work that went by
    // only one of these signs would miss a file.
    temp_.Write("run.sh", "echo hi\n");
    temp_.Write("notes.txt", "plain text\n");
    fs::create_directories(temp_ / "bin");
    fs::copy_file("/bin/true", temp_ / "bin/tool");
    // Copying a file carries its permissions along, so the execute bits are taken off again.
    // Otherwise the check below would pass without the work doing anything.
    fs::permissions(temp_ / "bin/tool", fs::perms(0644));
    TreeSpec tree;
    // The sizes 8 and 11 are the real lengths, but bin/tool is listed with 1 although the program
    // is larger, so the outcome here does not rest on the listed size. Nothing on disk matches
    // gone, which makes it the file that cannot be checked.
    tree.files = {{"run.sh", 8}, {"notes.txt", 11}, {"bin/tool", 1}, {"gone", 1}};
    iface_->package = tree.Package();
    const WorkStatus status = AllowExecuteWork::Create(iface_)->Execute();
    // One file that cannot be checked does not fail the work, and the others are still handled.
    EXPECT_EQ(status.result, WorkResult::Success);
    // The file whose type could not be checked is named in the note for the log.
    EXPECT_EQ(MessageOf(status), "error|0|AllowExecuteWork could not check|gone");
    const auto executable = [&](const char* path) {
        // The permissions are an enum class without a conversion to bool, hence the comparison
        // with none. Only the owner's execute bit is looked at.
        return (fs::status(temp_ / path).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    EXPECT_TRUE(executable("run.sh"));
    EXPECT_TRUE(executable("bin/tool"));
    EXPECT_FALSE(executable("notes.txt"));
    EXPECT_FALSE(fs::exists(temp_ / "gone"));

    // Unlike a missing file, a missing package leaves the work nothing to go through and is fatal.
    iface_->package = nullptr;
    const WorkStatus none = AllowExecuteWork::Create(iface_)->Execute();
    EXPECT_EQ(none.result, WorkResult::FatalError);
    EXPECT_EQ(MessageOf(none), "error|9|AllowExecuteWork::ExecuteTask has no package");
}

// A full volume during preallocation is retryable and leaves no file that looks complete: a new
// file stays empty, one being extended keeps its old length and bytes. Once space is freed, the
// retry completes. A small tmpfs in a private mount namespace of a child.
TEST(FileWorksSpaceTest, AFullVolumeIsRetryableAndARetryAfterFreeingSpaceCompletes) {
    TempFolder temp;
    const std::string mountPoint = temp / "small";
    // The parent creates the folder, but the mount on it exists only in the child's namespace and
    // disappears with it, so the parent can still remove the folder.
    fs::create_directories(mountPoint);
    const std::string report = file::test::RunInChild([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0) return "SKIP: no private mount namespace";
        // Where the root mount is shared, a new mount would also appear in the namespace the child
        // came from. Making everything private first keeps the tmpfs inside the child.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return "SKIP: cannot mount a small tmpfs";
        }
        const std::string bigPath = mountPoint + "/pkg/big.bin";
        // The empty string stands for no file at all, and the 64 KiB of x for a file that has to
        // be extended.
        for (const std::string& existing : {std::string(), std::string(64 << 10, 'x')}) {
            const std::string name = existing.empty() ? "new file: " : "extended file: ";
            // The second round must not find the file completed by the first, which would need no
            // more space.
            fs::remove_all(mountPoint + "/pkg");
            if (!existing.empty()) {
                fs::create_directories(mountPoint + "/pkg");
                std::ofstream(bigPath, std::ios::binary) << existing;
            }
            // The volume has 1024 KiB and this takes 640, so at most 384 are left for a file of
            // 512. In the second round the old 64 KiB leave at most 320, while 448 more are
            // needed. The stream is a temporary, so it is flushed and closed before the work runs.
            std::ofstream(mountPoint + "/filler", std::ios::binary) << std::string(640 << 10, 'f');
            DestinationFilesystem filesystem;
            const auto iface = std::make_shared<FakeWorkInterface>(filesystem, mountPoint);
            const auto data = TransferSharedFileData::Create("pkg/big.bin", 512 << 10);
            const auto work = OpenAndAllocateFileWork::Create(iface, data);
            const WorkStatus full = work->Execute();
            if (full.result != WorkResult::RetryableError) return name + "full: not retryable";
            if (ErrorOf(full) != TransferError::InsufficientSpace) return name + "wrong error";
            // For a new file this means that it is there with a length of 0; file_size() would
            // throw if it were missing.
            if (fs::file_size(bigPath) != existing.size()) return name + "full: length changed";
            fs::remove(mountPoint + "/filler");
            // The same work object is executed a second time, after a reset, and not replaced by a
            // new one.
            work->Reset();
            if (work->Execute().result != WorkResult::Success) return name + "retry failed";
            if (fs::file_size(bigPath) != (512 << 10)) return name + "retry: wrong size";
            // The failed first try has already left an empty file on disk, yet the retry still has
            // to report a new file as created by the opening. The extended file must not be
            // reported so.
            if (data->createdByOpen != existing.empty()) return name + "retry: wrong origin";
            std::ifstream in(bigPath, std::ios::binary);
            // Only the old part is read back, 64 KiB in the second round. For a new file it is
            // zero bytes long and the comparison holds by itself.
            std::string kept(existing.size(), '\0');
            in.read(kept.data(), static_cast<std::streamsize>(kept.size()));
            if (kept != existing) return name + "retry: old bytes lost";
        }
        return "";
    });
    if (report.rfind("SKIP:", 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace pmx::test
