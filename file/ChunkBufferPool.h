#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace pmx::file {

// A fixed number of slots for chunks held in memory: a slot is lent either with a memory block
// (a chunk received into memory) or bare (a reservation for a chunk that brings its own
// memory). Blocks come back to the pool and are handed out again, so a steady stream of chunks
// touches fresh memory only until every slot has had its block once; at most `slots` blocks
// exist at any time, lent or idle. Nothing here ever waits: when every slot is lent, the caller
// gets nothing and takes another road.
//
// Thread-safety: every operation may be called from any thread; the mutex is held only to count
// and to pick a block, never while memory is allocated, freed or touched. Lent slots keep the
// pool alive.
class ChunkBufferPool : public std::enable_shared_from_this<ChunkBufferPool> {
public:
    // A lent slot; gives it back (with its block, if any) when destroyed.
    class Slot {
    public:
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        // At least the length asked for; null for a bare slot.
        uint8_t* Data() const { return block_.get(); }
        std::size_t Capacity() const { return capacity_; }

    private:
        friend class ChunkBufferPool;
        struct FreeDeleter {
            void operator()(uint8_t* block) const;
        };
        using Block = std::unique_ptr<uint8_t, FreeDeleter>;
        Slot(std::shared_ptr<ChunkBufferPool> pool, Block block, std::size_t capacity);

        const std::shared_ptr<ChunkBufferPool> pool_;
        Block block_;
        std::size_t capacity_;
    };

    // std::invalid_argument for 0 slots.
    static std::shared_ptr<ChunkBufferPool> Create(std::size_t slots);

    // A slot with a block of at least `length` bytes (contents undefined), or null when every
    // slot is lent. std::bad_alloc when the block cannot be allocated.
    std::unique_ptr<Slot> TryAcquireBuffer(std::size_t length);
    // A slot without a block, or null when every slot is lent.
    std::unique_ptr<Slot> TryReserve();
    // Turns a reservation into a slot with a block of at least `length` bytes, without giving
    // the slot up in between. std::bad_alloc when the block cannot be allocated.
    std::unique_ptr<Slot> FillReservation(std::unique_ptr<Slot> reservation, std::size_t length);

    std::size_t Slots() const { return slots_; }
    std::size_t Lent() const;
    // Bytes of the blocks that exist, lent or idle.
    uint64_t BlockBytes() const;

private:
    struct Idle {
        Slot::Block block;
        std::size_t capacity;
    };

    explicit ChunkBufferPool(std::size_t slots);
    bool Lend() PMX_REQUIRES(mutex_);
    // A block of at least `length` bytes for a slot already counted as lent.
    std::unique_ptr<Slot> Fill(std::size_t length);
    // Gives the slot back when the slot object cannot be made.
    std::unique_ptr<Slot> MakeSlot(Slot::Block block, std::size_t capacity);
    void GiveBack(Slot::Block block, std::size_t capacity);

    const std::size_t slots_;
    mutable Mutex mutex_;
    std::size_t lent_ PMX_GUARDED_BY(mutex_) = 0;
    uint64_t blockBytes_ PMX_GUARDED_BY(mutex_) = 0;
    std::vector<Idle> idle_ PMX_GUARDED_BY(mutex_);
};

}  // namespace pmx::file
