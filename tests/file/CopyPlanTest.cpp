#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/CopyPlan.h"

namespace pmx::file {
namespace {

using Copy = CopyPlan::Copy;

constexpr uint64_t kChunk = 10;

Copy Chunk(std::size_t fromFile, uint64_t from, std::size_t toFile, uint64_t to) {
    return {{fromFile, from}, {toFile, to}, kChunk};
}

// Runs the planned copies one after the other on `files`, each read whole before it is
// written, and checks that every copy wrote the bytes its source held before any copy ran.
void ExpectEveryCopyReadsUntouchedBytes(std::vector<std::string> files,
                                        const CopyPlan::Order& order) {
    const std::vector<std::string> before = files;
    for (const Copy& copy : order.copies) {
        const std::string bytes = files[copy.source.file].substr(copy.source.offset, copy.length);
        files[copy.target.file].replace(copy.target.offset, copy.length, bytes);
    }
    for (const Copy& copy : order.copies) {
        EXPECT_EQ(files[copy.target.file].substr(copy.target.offset, copy.length),
                  before[copy.source.file].substr(copy.source.offset, copy.length))
            << "copy to file " << copy.target.file << " at " << copy.target.offset;
    }
}

TEST(CopyPlanTest, NoSourceIsOverwrittenBeforeItIsRead) {
    const std::string old = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // four chunks
    const struct {
        const char* name;
        std::vector<Copy> copies;
        // Copies the plan must leave out: those caught in a cycle.
        std::size_t left;
    } cases[] = {
        // One byte inserted at the start: chunk k comes from k * 10 - 1, and overwrites the
        // last byte of chunk k - 1's source.
        {"shifted right", {Chunk(0, 9, 0, 10), Chunk(0, 19, 0, 20), Chunk(0, 29, 0, 30)}, 0},
        {"shifted left", {Chunk(0, 1, 0, 0), Chunk(0, 11, 0, 10), Chunk(0, 21, 0, 20)}, 0},
        {"a renamed file", {Chunk(1, 0, 0, 0), Chunk(1, 10, 0, 10)}, 0},
        {"two chunks trading places", {Chunk(0, 0, 0, 10), Chunk(0, 10, 0, 0)}, 1},
        {"a cycle of three beside a shift",
         {Chunk(0, 0, 0, 10), Chunk(0, 10, 0, 20), Chunk(0, 20, 0, 0), Chunk(1, 1, 1, 0)},
         1},
        {"a chunk shifted onto itself", {Chunk(0, 3, 0, 0)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CopyPlan::Order order = CopyPlan::Make(c.copies);
        EXPECT_EQ(order.left.size(), c.left);
        EXPECT_EQ(order.copies.size() + order.left.size(), c.copies.size());
        ExpectEveryCopyReadsUntouchedBytes({old, old}, order);
    }
}

}  // namespace
}  // namespace pmx::file
