/*
 * Tests how transfers survive on disk: the record format, which ids and records are accepted, and
 * when a transfer writes, keeps or deletes its record. Some tests use the store alone or put raw
 * text in its folder; others drive a transfer through start, suspend, cancel and completion. A
 * second manager over the same store plays the part of the next run: it has nothing in memory, so
 * what it finds comes from the records. Gates hold file work, and a log hook holds a start, so
 * that steps which normally race happen in a chosen order.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/service/OfflineTransferManager.h"
#include "engine/service/TempFileManifestStoreImpl.h"
#include "tests/engine/service/ServiceTestSupport.h"

namespace pmx {
namespace {

namespace fs = std::filesystem;

// A well-formed id, though not a version 4 one: its character at index 12 is "c". Ids are accepted
// by length and alphabet, not by version.
constexpr char kId[] = "0123456789abcdef0123456789abcdef";

TransferParams Record(const std::string& id = kId) {
    TransferParams params;
    params.transferId = id;
    params.SetPartnerId("p1").SetPackageId("pkg").SetVersionId("v2");
    params.destPath = "/data/dest";
    return params;
}

// The version digit of a UUID follows the first 8 and 4 hex digits, which puts it at index 12 when
// the dashes are left out.
TEST(TransferIdTest, NewIdsAreRandomVersion4UuidsInLowerCaseHex) {
    std::set<std::string> ids;
    for (int i = 0; i < 200; ++i) {
        const std::string id = OfflineTransferManager::GetNewTransferId();
        ASSERT_TRUE(OfflineTransferManager::IsTransferId(id)) << id;
        EXPECT_EQ(id[12], '4') << id;
        ids.insert(id);
    }
    // A repeated id would collapse in the set and leave fewer than 200.
    EXPECT_EQ(ids.size(), 200u);
}

TEST(TransferIdTest, OnlyThirtyTwoLowerCaseHexCharactersAreIds) {
    // Three rows have the right length of 32 and fail on a character alone: upper-case letters, a
    // slash at the end, and a zero byte at the end. That last one needs the explicit length, since
    // a string built from the bare literal would stop at the zero byte. Two more rows are one
    // character short and one too long.
    const struct {
        std::string id;
        bool valid;
    } cases[] = {
        {kId, true},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"01234567-89ab-4def-8123-456789abcdef", false},
        {"../../../../../../../../etc/passwd", false},
        {"0123456789abcdef0123456789abcde/", false},
        {std::string("0123456789abcdef0123456789abcde\0", 32), false},
        {"", false},
        {"?", false},
    };
    for (const auto& c : cases) EXPECT_EQ(OfflineTransferManager::IsTransferId(c.id), c.valid);
}

class TransferRecordsTest : public ::testing::Test {
protected:
    // Also called while the fixture's members are being built, to give harness_ its folder. That
    // works because appData_ is declared first.
    fs::path Folder() const { return fs::path(appData_.Path()) / "transfers"; }
    fs::path File(const std::string& id = kId) const { return Folder() / (id + ".json"); }
    // Goes around the store so that a test can put any text in place of a record. Opening the file
    // truncates it, so each write replaces the earlier record.
    void WriteRecord(const std::string& text, const std::string& id = kId) {
        fs::create_directories(Folder());
        std::ofstream(File(id), std::ios::binary) << text;
    }

    test::TempFolder appData_;
    test::TestFilesystem filesystem_{appData_.Path()};
    test::HookedLogManager log_{filesystem_};
    test::RecordsHarness harness_{filesystem_, log_, Folder().string()};
};

TEST_F(TransferRecordsTest, RecordIsCompactJsonWithTheFiveKeysInOrder) {
    ASSERT_TRUE(harness_.store.Put(kId, TransferManifest(Record())));
    // Slashes are written as \/ and the text ends with a newline. The comparison covers the whole
    // file, so a change of key order, spacing or escaping fails here.
    EXPECT_EQ(test::ReadFile(File()),
              "{\"transferId\":\"0123456789abcdef0123456789abcdef\",\"partnerId\":\"p1\","
              "\"packageId\":\"pkg\",\"versionId\":\"v2\",\"destPath\":\"\\/data\\/dest\"}\n");
    TransferManifest read;
    ASSERT_TRUE(harness_.store.Get(kId, read));
    EXPECT_EQ(read.params.destPath, "/data/dest");
    EXPECT_EQ(read.params.versionId, "v2");
    // Only the record is left in the folder, no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
    EXPECT_TRUE(harness_.store.Delete(kId));
    EXPECT_FALSE(fs::exists(File()));
    // Deleting a record that is no longer there reports false.
    EXPECT_FALSE(harness_.store.Delete(kId));
}

// Records that cannot be trusted restore nothing; the lookup answers null as for an unknown id.
TEST_F(TransferRecordsTest, BrokenRecordsDoNotRestore) {
    const std::string valid =
        R"({"transferId":"0123456789abcdef0123456789abcdef","partnerId":"p1",)"
        R"("packageId":"pkg","versionId":"v2","destPath":"/data/dest"})";
    // Most rows differ from the valid record in one respect. The huge one drops the closing brace,
    // adds a member of 1,048,576 characters and closes the object again, so it is proper JSON with
    // the right values and fails for its size. The nested one opens 200,000 arrays, which must be
    // refused without exhausting the stack. The last three hold the right text inside an object or
    // array where a plain string belongs.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"another id inside",
         R"({"transferId":"ffffffffffffffffffffffffffffffff","partnerId":"p1",)"
         R"("packageId":"pkg","versionId":"v2","destPath":"/data/dest"})"},
        {"missing destPath", R"({"transferId":"0123456789abcdef0123456789abcdef","partnerId":"p1",)"
                             R"("packageId":"pkg","versionId":"v2"})"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"empty", ""},
        {"not JSON", "transferId=0123456789abcdef0123456789abcdef"},
        {"huge",
         valid.substr(0, valid.size() - 1) + ",\"pad\":\"" + std::string(1 << 20, 'p') + "\"}"},
        {"deeply nested", std::string(200000, '[') + std::string(200000, ']')},
        {"id as an object",
         R"({"transferId":{"0123456789abcdef0123456789abcdef":""},"partnerId":"p1",)"
         R"("packageId":"pkg","versionId":"v2","destPath":"/data/dest"})"},
        {"destination as an object",
         R"({"transferId":"0123456789abcdef0123456789abcdef","partnerId":"p1",)"
         R"("packageId":"pkg","versionId":"v2","destPath":{"/data/dest":""}})"},
        {"destination as an array",
         R"({"transferId":"0123456789abcdef0123456789abcdef","partnerId":"p1",)"
         R"("packageId":"pkg","versionId":"v2","destPath":["/data/dest"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRecord(c.text);
        // A manager of its own, so that no answer is remembered from an earlier case.
        TempFileTransferManager manager(harness_.store);
        EXPECT_EQ(manager.GetTransfer(kId, harness_.Behavior()), nullptr);
    }
    // The unaltered text does restore, which shows that the cases above fail for their differences
    // and not for something they share. With no state member, the transfer comes back suspended.
    WriteRecord(valid);
    TempFileTransferManager manager(harness_.store);
    const std::shared_ptr<Transfer> restored = manager.GetTransfer(kId, harness_.Behavior());
    ASSERT_NE(restored, nullptr);
    const TransferStatus status = restored->GetStatus();
    EXPECT_EQ(status.state, TransferState::Suspended);
    EXPECT_EQ(status.destPath, "/data/dest");
    EXPECT_EQ(status.versionId, "v2");
    // One transfer per id, however often it is looked up.
    EXPECT_EQ(manager.GetTransfer(kId, harness_.Behavior()), restored);
}

// An id is never a path: no lookup, write or delete reaches outside the records folder.
TEST_F(TransferRecordsTest, IdsThatAreNotTransferIdsNeverReachTheFileSystem) {
    // Joined to the records folder, the id "../outside" plus ".json" would name exactly this file.
    // A delete that accepted the id would remove it.
    const fs::path outside = fs::path(appData_.Path()) / "outside.json";
    ASSERT_TRUE(harness_.store.Put(kId, TransferManifest(Record())));
    fs::copy_file(File(), outside, fs::copy_options::overwrite_existing);
    for (const std::string id : {"../outside", "..", "/etc/passwd", "a/b", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(harness_.manager->GetTransfer(id, harness_.Behavior()), nullptr);
        TransferManifest read;
        EXPECT_FALSE(harness_.store.Get(id, read));
        // The record carries the same id as the call, so the refusal is due to the form of the id
        // and not to a mismatch between the two.
        EXPECT_FALSE(harness_.store.Put(id, TransferManifest(Record(id))));
        EXPECT_FALSE(harness_.store.Delete(id));
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(fs::path(appData_.Path()) / ".json"));
}

// A record too long to be read back is not written: the write fails and the old record stays.
TEST_F(TransferRecordsTest, RecordsTooLongToReadBackAreRefused) {
    ASSERT_TRUE(harness_.store.Put(kId, TransferManifest(Record())));
    TransferParams huge = Record();
    // The path alone is longer than the largest document the store reads, so the record exceeds
    // the limit whatever its other members add.
    huge.destPath = "/data/" + std::string(TempFileManifestStoreImpl::kMaxDocumentBytes, 'd');
    EXPECT_FALSE(harness_.store.Put(kId, TransferManifest(huge)));
    TransferManifest read;
    ASSERT_TRUE(harness_.store.Get(kId, read));
    EXPECT_EQ(read.params.destPath, "/data/dest");
}

// A reader sees the old record or the new one, whole, however the writes interleave with it.
TEST_F(TransferRecordsTest, ReadersNeverSeeAPartialRecord) {
    TransferParams small = Record();
    TransferParams large = Record();
    // The two records differ in length by thousands of bytes, so a mixture or a cut-off text would
    // not parse or would give a path equal to neither.
    large.destPath = "/data/" + std::string(8000, 'd');
    ASSERT_TRUE(harness_.store.Put(kId, TransferManifest(small)));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Even rounds write the large record and odd ones the small, so each write changes the
        // file's length.
        for (int i = 0; i < 300; ++i) {
            EXPECT_TRUE(harness_.store.Put(kId, TransferManifest(i % 2 ? small : large)));
        }
        done = true;
    });
    int reads = 0;
    // The second condition guarantees one read even if the writer finishes before this loop
    // begins.
    while (!done || reads == 0) {
        TransferManifest read;
        // The read must succeed each time, so a replacement may not leave a moment in which the
        // record is missing.
        ASSERT_TRUE(harness_.store.Get(kId, read));
        ASSERT_TRUE(read.params.destPath == small.destPath ||
                    read.params.destPath == large.destPath);
        ++reads;
    }
    writer.join();
}

TEST_F(TransferRecordsTest, StartWritesTheRecordAndCancelDeletesIt) {
    const std::shared_ptr<Transfer> transfer = harness_.Initialized();
    ASSERT_NE(transfer, nullptr);
    const std::string id = transfer->GetStatus().transferId;
    // An initialized transfer has no destination yet and leaves nothing on disk.
    EXPECT_FALSE(fs::exists(File(id)));
    // A refused start writes nothing.
    transfer->Start("relative/dest");
    EXPECT_FALSE(fs::exists(File(id)));
    const std::string dest = (fs::path(appData_.Path()) / "dest").string();
    // The refused start has not used up the transfer: the same object accepts an absolute path
    // afterwards.
    ASSERT_EQ(transfer->Start(dest).state, TransferState::Transferring);
    TransferManifest read;
    // The record is in place when Start returns, whether or not the files have been transferred by
    // then.
    ASSERT_TRUE(harness_.store.Get(id, read));
    EXPECT_EQ(read.params.destPath, dest);
    EXPECT_EQ(read.params.versionId, "v2");
    EXPECT_TRUE(
        test::WaitUntil([&] { return transfer->GetStatus().state == TransferState::Completed; }));
    // Completion keeps the record; it is the cancel below that removes it, even though the
    // transfer has already ended.
    EXPECT_TRUE(fs::exists(File(id)));
    transfer->Cancel(false);
    EXPECT_FALSE(fs::exists(File(id)));
}

TEST_F(TransferRecordsTest, SuspendedTransfersKeepTheirRecordAndComeBackInANewManager) {
    // The gate blocks the one file, so the transfer cannot complete before it is suspended.
    harness_.spec.fileGate = std::make_shared<test::Gate>();
    harness_.spec.files = {{"one.bin", 10, test::Outcome::Block}};
    const std::shared_ptr<Transfer> transfer = harness_.Initialized();
    ASSERT_NE(transfer, nullptr);
    const std::string id = transfer->GetStatus().transferId;
    const std::string dest = (fs::path(appData_.Path()) / "dest").string();
    transfer->Start(dest);
    // Start returns before the file work has necessarily begun. Waiting for a worker at the gate
    // makes sure that the suspension interrupts a transfer in progress.
    ASSERT_TRUE(harness_.spec.fileGate->WaitForWaiter());
    EXPECT_EQ(transfer->Suspend().state, TransferState::Suspended);
    ASSERT_TRUE(fs::exists(File(id)));

    // The workflow made for the restored transfer reads the spec anew, so from here the file goes
    // through without the gate.
    harness_.spec.files = {{"one.bin", 10}};
    TempFileTransferManager next(harness_.store);
    const std::shared_ptr<Transfer> restored = next.GetTransfer(id, harness_.Behavior());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetStatus().state, TransferState::Suspended);
    EXPECT_EQ(restored->GetStatus().destPath, dest);
    restored->Restore();
    ASSERT_TRUE(
        test::WaitUntil([&] { return restored->GetStatus().state == TransferState::Initialized; }));
    // No path is given, as the transfer already has the destination from its record. Restore has
    // only brought it back to Initialized, so a start is still needed.
    EXPECT_EQ(restored->Start(TransferStatus::Uninitialized).state, TransferState::Transferring);
    EXPECT_TRUE(
        test::WaitUntil([&] { return restored->GetStatus().state == TransferState::Completed; }));
    restored->Cancel(false);
    EXPECT_FALSE(fs::exists(File(id)));
}

// The start's record is written after its lock is released. A cancel that comes in just then
// deletes the record first; the start's late write must not bring the transfer back.
TEST_F(TransferRecordsTest, ACancelOvertakingTheStartsRecordIsNotUndone) {
    harness_.spec.fileGate = std::make_shared<test::Gate>();
    harness_.spec.files = {{"one.bin", 10, test::Outcome::Block}};
    const std::shared_ptr<Transfer> transfer = harness_.Initialized();
    ASSERT_NE(transfer, nullptr);
    const std::string id = transfer->GetStatus().transferId;
    std::atomic<bool> inStart{false};
    std::atomic<bool> canceled{false};
    log_.SetHook([&](const std::string& event) {
        // Other events pass, so the cancel below is not held up by the hook.
        if (event != "Start") return;
        inStart = true;
        test::WaitUntil([&] { return canceled.load(); });
    });
    std::thread starter([&] { transfer->Start((fs::path(appData_.Path()) / "dest").string()); });
    ASSERT_TRUE(test::WaitUntil([&] { return inStart.load(); }));
    // The cancel has to finish while the start is still held in its event. It deletes the record
    // before the start gets to write one, which is the order under test.
    EXPECT_EQ(transfer->Cancel(false).state, TransferState::Canceled);
    canceled = true;
    starter.join();
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    log_.SetHook(nullptr);
    EXPECT_FALSE(fs::exists(File(id)));
    // A new manager has no memory of the cancel, so its null answer shows that nothing was left on
    // disk.
    TempFileTransferManager next(harness_.store);
    EXPECT_EQ(next.GetTransfer(id, harness_.Behavior()), nullptr);
}

TEST_F(TransferRecordsTest, AfterSuspendingAllNothingIsCreatedOrFound) {
    harness_.spec.fileGate = std::make_shared<test::Gate>();
    harness_.spec.files = {{"one.bin", 10, test::Outcome::Block}};
    // One transfer will be running and have a record; the other stays initialized and has none.
    // Suspending all treats them differently for that reason.
    const std::shared_ptr<Transfer> started = harness_.Initialized();
    ASSERT_NE(started, nullptr);
    const std::shared_ptr<Transfer> fresh = harness_.Initialized();
    ASSERT_NE(fresh, nullptr);
    const std::string id = started->GetStatus().transferId;
    started->Start((fs::path(appData_.Path()) / "dest").string());
    ASSERT_TRUE(harness_.spec.fileGate->WaitForWaiter());

    harness_.manager->SuspendAllTransfers();
    EXPECT_EQ(started->GetStatus().state, TransferState::Suspended);
    // Never started and not from a record: nothing to come back to.
    EXPECT_EQ(fresh->GetStatus().state, TransferState::Canceled);
    EXPECT_TRUE(fs::exists(File(id)));
    // The record exists, yet this manager gives out no more transfers after suspending all.
    // Picking the transfer up again takes a new manager.
    EXPECT_EQ(harness_.manager->GetTransfer(id, harness_.Behavior()), nullptr);
    EXPECT_EQ(harness_.Initialized(), nullptr);
}

// A host polling an id that has no record must not read the records folder on every poll.
TEST_F(TransferRecordsTest, UnknownIdsAreAnsweredFromMemory) {
    EXPECT_EQ(harness_.manager->GetTransfer(kId, harness_.Behavior()), nullptr);
    // The record is put there behind the manager's back. The answer stays null because the first
    // lookup remembered that the id was unknown, and the new manager below shows that the record
    // itself is good.
    ASSERT_TRUE(harness_.store.Put(kId, TransferManifest(Record())));
    EXPECT_EQ(harness_.manager->GetTransfer(kId, harness_.Behavior()), nullptr);
    TempFileTransferManager next(harness_.store);
    EXPECT_NE(next.GetTransfer(kId, harness_.Behavior()), nullptr);
}

// A completed transfer's record says so, after a trailing member that readers of the five keys
// never look at; rebuilt from it, the transfer answers Completed, and suspending everything at
// shutdown neither turns it into Suspended nor touches its record.
TEST_F(TransferRecordsTest, ACompletedTransferStaysCompletedInItsRecordAndInTheNextManager) {
    const std::shared_ptr<Transfer> transfer = harness_.Initialized();
    ASSERT_NE(transfer, nullptr);
    const std::string id = transfer->GetStatus().transferId;
    const std::string dest = (fs::path(appData_.Path()) / "dest").string();
    transfer->Start(dest);
    ASSERT_TRUE(
        test::WaitUntil([&] { return transfer->GetStatus().state == TransferState::Completed; }));
    const std::string text = test::ReadFile(File(id));
    // Repeats the escaping that the store applies to slashes: "/a/b" becomes "\/a\/b".
    const auto escaped = [](const std::string& path) {
        std::string text;
        for (const char c : path) text += c == '/' ? std::string("\\/") : std::string(1, c);
        return text;
    };
    const std::string runPath = transfer->GetStatus().runPath;
    ASSERT_FALSE(runPath.empty());
    // The five members as before, then the completion with what the host runs.
    const std::string tail = ",\"destPath\":\"" + escaped(dest) +
                             "\",\"state\":\"Completed\",\"runPath\":\"" + escaped(runPath) +
                             "\"}\n";
    ASSERT_GT(text.size(), tail.size());
    // Comparing the end of the file checks both the content and the place of the added members:
    // they follow destPath and close the object.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;

    harness_.manager->SuspendAllTransfers();
    EXPECT_EQ(transfer->GetStatus().state, TransferState::Completed);
    // The bytes are compared, so a rewrite that changed the state or dropped runPath would be
    // noticed.
    EXPECT_EQ(test::ReadFile(File(id)), text);

    TempFileTransferManager next(harness_.store);
    const std::shared_ptr<Transfer> restored = next.GetTransfer(id, harness_.Behavior());
    ASSERT_NE(restored, nullptr);
    // The elements are evaluated from left to right, so Restore and then Start really run on the
    // completed transfer. Both must leave it as it was, with the destination and run path from the
    // record.
    for (const TransferStatus& status : {restored->GetStatus(), restored->Restore(),
                                         restored->Start(TransferStatus::Uninitialized)}) {
        EXPECT_EQ(status.state, TransferState::Completed);
        EXPECT_EQ(status.error, TransferError::None);
        EXPECT_EQ(status.destPath, dest);
        EXPECT_EQ(status.runPath, runPath);
    }
    // Canceling forgets it, as for any transfer.
    restored->Cancel(false);
    EXPECT_FALSE(fs::exists(File(id)));
}

// Only "Completed" marks a record completed; whatever else the member holds, the transfer comes
// back suspended, to be checked again.
TEST_F(TransferRecordsTest, OnlyACompletedStateRestoresCompleted) {
    // The closing brace is left out on purpose; each tail supplies it, with or without a state
    // member before it.
    const std::string identity =
        R"({"transferId":"0123456789abcdef0123456789abcdef","partnerId":"p1",)"
        R"("packageId":"pkg","versionId":"v2","destPath":"/data/dest")";
    const struct {
        const char* tail;
        TransferState state;
    } cases[] = {
        {R"(,"state":"Completed"})", TransferState::Completed},
        {"}", TransferState::Suspended},
        {R"(,"state":"Suspended"})", TransferState::Suspended},
        {R"(,"state":"completed"})", TransferState::Suspended},
        {R"(,"state":{"Completed":""}})", TransferState::Suspended},
        {R"(,"state":["Completed"]})", TransferState::Suspended},
    };
    // The comparison is exact: a lower-case "completed" does not count, nor does the right word as
    // a key in an object or as an array element. None of these makes the record unreadable; the
    // transfer is restored without an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        WriteRecord(identity + c.tail);
        TempFileTransferManager manager(harness_.store);
        const std::shared_ptr<Transfer> restored = manager.GetTransfer(kId, harness_.Behavior());
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->GetStatus().state, c.state);
        EXPECT_EQ(restored->GetStatus().error, TransferError::None);
    }
}

// A transfer that has ended leaves the table once it has been seen ended for the linger time;
// its id is then answered from its record: completed, suspended after a fatal error (it may be
// retried from the record), nothing once canceled. Live and suspended transfers stay.
TEST_F(TransferRecordsTest, EndedTransfersLeaveTheTableAfterTheLingerTime) {
    constexpr std::chrono::seconds kLinger{60};
    using Clock = std::chrono::steady_clock;
    // The manager asks this variable for the time, so the test moves the clock by hand and no real
    // waiting is involved.
    Clock::time_point now = Clock::now();
    enum class Act { None, Suspend, Cancel };
    // What a lookup gives once the linger time is over: the same object, one rebuilt from its
    // record in the given state, or nothing.
    enum class After { Same, Completed, Suspended, Gone };
    const struct {
        const char* name;
        test::Outcome outcome;
        Act act;
        After after;
    } cases[] = {
        {"completed", test::Outcome::Succeed, Act::None, After::Completed},
        {"failed for good", test::Outcome::FailFatal, Act::None, After::Suspended},
        {"canceled", test::Outcome::Block, Act::Cancel, After::Gone},
        {"transferring", test::Outcome::Block, Act::None, After::Same},
        {"suspended", test::Outcome::Block, Act::Suspend, After::Same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager per case starts with an empty table, so the counts below refer to this
        // case's transfer alone.
        harness_.manager = std::make_unique<TempFileTransferManager>(harness_.store, kLinger,
                                                                     [&now] { return now; });
        harness_.spec.fileGate = std::make_shared<test::Gate>();
        harness_.spec.files = {{"one.bin", 10, c.outcome}};
        std::shared_ptr<Transfer> transfer = harness_.Initialized();
        ASSERT_NE(transfer, nullptr);
        const std::string id = transfer->GetStatus().transferId;
        // The id in the path gives each case a destination of its own.
        transfer->Start((fs::path(appData_.Path()) / ("dest-" + id)).string());
        // A blocked transfer must have reached the gate before the act, so that it is suspended or
        // canceled in the middle of a file.
        if (c.outcome == test::Outcome::Block) {
            ASSERT_TRUE(harness_.spec.fileGate->WaitForWaiter());
        }
        if (c.act == Act::Suspend) transfer->Suspend();
        if (c.act == Act::Cancel) transfer->Cancel(false);
        // Blocked cases pass at once, as their state is already settled. The others run on worker
        // threads and are awaited until they complete or report an error that cannot be retried.
        ASSERT_TRUE(test::WaitUntil([&] {
            const TransferStatus status = transfer->GetStatus();
            return c.outcome == test::Outcome::Block || status.state == TransferState::Completed ||
                   (status.error != TransferError::None && !status.retryable);
        }));
        const TransferBehavior& behavior = harness_.Behavior();
        ASSERT_EQ(harness_.manager->TransferCount(), 1u);
        // The first look that sees it ended.
        now += OfflineTransferManager::kLookInterval;
        EXPECT_EQ(harness_.manager->GetTransfer(id, behavior), transfer);
        now += kLinger - std::chrono::seconds(1);
        EXPECT_EQ(harness_.manager->GetTransfer(id, behavior), transfer);
        now += std::chrono::seconds(1);
        const std::shared_ptr<Transfer> after = harness_.manager->GetTransfer(id, behavior);
        if (c.after == After::Same) {
            EXPECT_EQ(after, transfer);
            EXPECT_EQ(harness_.manager->TransferCount(), 1u);
            continue;
        }
        // The test still holds the old transfer, so a rebuilt one cannot have the same address and
        // comparing the pointers is conclusive.
        EXPECT_NE(after, transfer);
        if (c.after == After::Gone) {
            EXPECT_EQ(after, nullptr);
            // A lookup that finds no record adds nothing to the table.
            EXPECT_EQ(harness_.manager->TransferCount(), 0u);
            continue;
        }
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->GetStatus().state, c.after == After::Completed ? TransferState::Completed
                                                                        : TransferState::Suspended);
        // The fatal error is not carried over: the rebuilt transfer starts from its record,
        // suspended and without an error.
        EXPECT_EQ(after->GetStatus().error, TransferError::None);
        // The rebuilt transfer took the place of the one that left.
        EXPECT_EQ(harness_.manager->TransferCount(), 1u);
    }
}

}  // namespace
}  // namespace pmx
