#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "file/BoundedData.h"
#include "file/OutOfBoundsException.h"
#include "http/BoundedDataWriter.h"
#include "http/CurlRequest.h"
#include "http/StringstreamWriter.h"
#include "tests/support/http/HttpServer.h"

namespace pmx::http {
namespace {

// A window of memory at file offsets lower..upper, filled in order, as a chunk map is.
class MemoryWindow : public file::BoundedData {
public:
    MemoryWindow(uint64_t lower, uint64_t upper)
        : BoundedData(lower, upper), bytes_(upper - lower + 1), position_(lower) {}
    std::size_t Write(const void* data, std::size_t length) override {
        if (length == 0) return 0;
        CheckRange(position_, position_ + length - 1);
        std::memcpy(bytes_.data() + (position_ - GetLowerBound()), data, length);
        position_ += length;
        return length;
    }
    std::string Bytes() const { return std::string(bytes_.begin(), bytes_.end()); }

private:
    std::vector<char> bytes_;
    uint64_t position_;
};

// Does whatever the test says on every write.
class ScriptedWindow : public file::BoundedData {
public:
    explicit ScriptedWindow(std::function<std::size_t(std::size_t)> write)
        : BoundedData(0, 1000), write_(std::move(write)) {}
    std::size_t Write(const void*, std::size_t length) override { return write_(length); }

private:
    std::function<std::size_t(std::size_t)> write_;
};

TEST(StringstreamWriterTest, AppendsAndReportsAFailedStream) {
    const unsigned char bytes[] = {'a', 'b', 'c'};
    std::stringstream stream;
    StringstreamWriter writer(stream);

    const Status empty = writer.Write(bytes, 0);
    const Status some = writer.Write(bytes, 3);
    stream.setstate(std::ios::badbit);
    const Status failed = writer.Write(bytes, 3);

    EXPECT_EQ(empty.state, State::Success);
    EXPECT_EQ(empty.bytesWritten, 0u);
    EXPECT_EQ(some.state, State::Success);
    EXPECT_EQ(some.bytesWritten, 3u);
    EXPECT_EQ(failed.state, State::WriteFailed);
    EXPECT_EQ(failed.bytesWritten, 0u);
    EXPECT_EQ(stream.str(), "abc");
}

TEST(BoundedDataWriterTest, TurnsEveryOutcomeIntoAState) {
    struct Case {
        const char* name;
        std::function<std::size_t(std::size_t)> write;
        State state;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"all taken", [](std::size_t n) { return n; }, State::Success, 8},
        {"short", [](std::size_t) { return std::size_t{5}; }, State::WriteFailed, 5},
        {"out of bounds", [](std::size_t) -> std::size_t { throw file::OutOfBoundsException(); },
         State::DataMismatch, 0},
        {"no memory", [](std::size_t) -> std::size_t { throw std::bad_alloc(); },
         State::OutOfMemory, 0},
        {"other", [](std::size_t) -> std::size_t { throw std::runtime_error("disk"); },
         State::WriteFailed, 0},
        {"not even an exception", [](std::size_t) -> std::size_t { throw 7; }, State::WriteFailed,
         0},
    };
    const unsigned char bytes[8] = {};
    for (const Case& c : cases) {
        BoundedDataWriter writer(std::make_shared<ScriptedWindow>(c.write));
        const Status status = writer.Write(bytes, sizeof(bytes));
        EXPECT_EQ(status.state, c.state) << c.name;
        EXPECT_EQ(status.bytesWritten, c.bytes) << c.name;
        EXPECT_EQ(status.errorSummary.empty(), c.state == State::Success) << c.name;
    }
    BoundedDataWriter writer(std::make_shared<ScriptedWindow>(
        [](std::size_t) -> std::size_t { throw std::runtime_error("never called for nothing"); }));
    EXPECT_EQ(writer.Write(bytes, 0).state, State::Success);
}

TEST(BoundedDataWriterTest, RangeLandsInItsWindowAndOverflowIsAMismatch) {
    test::HttpServer server;
    server.Serve("/file", test::HttpContent::FromPattern(100000));
    auto window = std::make_shared<MemoryWindow>(70000, 79999);
    BoundedDataWriter writer(window);
    Params params(server.Url("/file"), writer);
    params.rangeBegin = 70000;
    params.rangeEnd = 79999;

    CurlRequest fits(params, nullptr);
    const Status ok = fits.GetResponse();

    EXPECT_EQ(ok.state, State::Success);
    EXPECT_EQ(ok.bytesWritten, 10000u);
    EXPECT_EQ(window->Bytes(), test::HttpContent::PatternBytes(70000, 10000));

    // The same window asked to take more than it holds: the block that overflows is refused.
    auto small = std::make_shared<MemoryWindow>(0, 99);
    BoundedDataWriter smallWriter(small);
    Params tooMuch(server.Url("/file"), smallWriter);
    tooMuch.rangeBegin = 0;
    tooMuch.rangeEnd = 9999;
    CurlRequest overflowing(tooMuch, nullptr);
    const Status mismatch = overflowing.GetResponse();

    EXPECT_EQ(mismatch.state, State::DataMismatch);
    EXPECT_EQ(mismatch.bytesWritten, 0u);
    EXPECT_NE(mismatch.errorSummary.find("OutOfBounds"), std::string::npos)
        << mismatch.errorSummary;
}

}  // namespace
}  // namespace pmx::http
