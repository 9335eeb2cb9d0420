/*
 * Lends a limited number of slots and recycles the memory blocks behind them. An acquisition first
 * counts the slot under the mutex, then Fill picks an idle block or allocates one outside it, and
 * MakeSlot wraps the result. Destroying the Slot runs GiveBack, which uncounts it and keeps its
 * block idle for a later caller. Because the count is raised before the work starts, a failure on
 * the way has to lower it again.
 */
#include "file/ChunkBufferPool.h"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/UniqueLock.h"

namespace pmx::file {

void ChunkBufferPool::Slot::FreeDeleter::operator()(uint8_t* block) const { std::free(block); }

ChunkBufferPool::Slot::Slot(std::shared_ptr<ChunkBufferPool> pool, Block block,
                            std::size_t capacity)
    : pool_(std::move(pool)), block_(std::move(block)), capacity_(capacity) {}

// pool_ is released only after this body, so the pool outlives the GiveBack call even when this
// slot held the last reference.
ChunkBufferPool::Slot::~Slot() { pool_->GiveBack(std::move(block_), capacity_); }

std::shared_ptr<ChunkBufferPool> ChunkBufferPool::Create(std::size_t slots) {
    if (slots == 0) throw std::invalid_argument("ChunkBufferPool needs at least one slot");
    return std::shared_ptr<ChunkBufferPool>(new ChunkBufferPool(slots));
}

ChunkBufferPool::ChunkBufferPool(std::size_t slots) : slots_(slots) {}

bool ChunkBufferPool::Lend() {
    // A reservation being filled is counted twice for a moment.
    if (lent_ >= slots_) return false;
    ++lent_;
    return true;
}

std::unique_ptr<ChunkBufferPool::Slot> ChunkBufferPool::TryReserve() {
    {
        const UniqueLock<Mutex> lock(mutex_);
        if (!Lend()) return nullptr;
    }
    return MakeSlot(nullptr, 0);
}

std::unique_ptr<ChunkBufferPool::Slot> ChunkBufferPool::MakeSlot(Slot::Block block,
                                                                 std::size_t capacity) {
    try {
        return std::unique_ptr<Slot>(new Slot(shared_from_this(), std::move(block), capacity));
    } catch (...) {
        const UniqueLock<Mutex> lock(mutex_);
        // No Slot exists whose destructor could return the count, so it is lowered here.
        --lent_;
        if (block) blockBytes_ -= capacity;  // freed on the way out
        throw;
    }
}

std::unique_ptr<ChunkBufferPool::Slot> ChunkBufferPool::TryAcquireBuffer(std::size_t length) {
    {
        const UniqueLock<Mutex> lock(mutex_);
        if (!Lend()) return nullptr;
    }
    return Fill(length);
}

std::unique_ptr<ChunkBufferPool::Slot> ChunkBufferPool::FillReservation(
    std::unique_ptr<Slot> reservation, std::size_t length) {
    {
        const UniqueLock<Mutex> lock(mutex_);
        // Counting first keeps the slot taken while the reservation is given back: with 4 slots
        // all lent, lent_ goes 4, 5, 4, and another thread's Lend fails throughout.
        ++lent_;
    }
    // Runs GiveBack, which locks the mutex itself, so the lock above must be gone.
    reservation.reset();
    return Fill(length);
}

std::unique_ptr<ChunkBufferPool::Slot> ChunkBufferPool::Fill(std::size_t length) {
    Idle reused{nullptr, 0};
    {
        const UniqueLock<Mutex> lock(mutex_);
        // The smallest idle block that fits; otherwise one too small is given up for a new one,
        // so the number of blocks never exceeds the number of slots.
        std::size_t best = idle_.size();
        // best equal to idle_.size() means none fits. With idle blocks of 100, 400 and 200 bytes,
        // a length of 150 takes the 200; a length of 500 fits none and gives up the 100.
        for (std::size_t i = 0; i < idle_.size(); ++i) {
            const bool fits = idle_[i].capacity >= length;
            if (fits && (best == idle_.size() || idle_[i].capacity < idle_[best].capacity))
                best = i;
        }
        if (best == idle_.size() && !idle_.empty()) best = 0;
        if (best != idle_.size()) {
            reused = std::move(idle_[best]);
            idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(best));
            if (reused.capacity < length) blockBytes_ -= reused.capacity;
        }
    }
    if (!reused.block || reused.capacity < length) {
        reused.block.reset();
        // malloc(0) may return null, which would pass for a failed allocation.
        void* block = std::malloc(length == 0 ? 1 : length);
        if (!block) {
            GiveBack(nullptr, 0);
            throw std::bad_alloc();
        }
        reused = Idle{Slot::Block(static_cast<uint8_t*>(block)), length};
        const UniqueLock<Mutex> lock(mutex_);
        blockBytes_ += length;
    }
    return MakeSlot(std::move(reused.block), reused.capacity);
}

void ChunkBufferPool::GiveBack(Slot::Block block, std::size_t capacity) {
    const UniqueLock<Mutex> lock(mutex_);
    --lent_;
    if (block) idle_.push_back(Idle{std::move(block), capacity});
}

std::size_t ChunkBufferPool::Lent() const {
    const UniqueLock<Mutex> lock(mutex_);
    return lent_;
}

uint64_t ChunkBufferPool::BlockBytes() const {
    const UniqueLock<Mutex> lock(mutex_);
    return blockBytes_;
}

}  // namespace pmx::file
