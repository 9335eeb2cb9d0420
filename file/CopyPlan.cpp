#include "file/CopyPlan.h"

#include <algorithm>
#include <deque>
#include <tuple>

namespace pmx::file {
namespace {

using Copy = CopyPlan::Copy;

bool Overlap(const CopyPlan::Range& a, uint64_t aLength, const CopyPlan::Range& b,
             uint64_t bLength) {
    return a.file == b.file && a.offset < b.offset + bLength && b.offset < a.offset + aLength;
}

// For each copy, the copies that read what it writes: each must run before it.
std::vector<std::vector<std::size_t>> Readers(const std::vector<Copy>& copies) {
    // Sources sorted by file and offset, to find the overlapping ones by a binary search.
    std::vector<std::size_t> bySource(copies.size());
    for (std::size_t i = 0; i < copies.size(); ++i) bySource[i] = i;
    const auto key = [&](std::size_t i) {
        return std::make_tuple(copies[i].source.file, copies[i].source.offset);
    };
    std::sort(bySource.begin(), bySource.end(),
              [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    uint64_t longest = 0;
    for (const Copy& copy : copies) longest = std::max(longest, copy.length);

    std::vector<std::vector<std::size_t>> readers(copies.size());
    for (std::size_t writer = 0; writer < copies.size(); ++writer) {
        const Copy& w = copies[writer];
        // A source starting after the target's end cannot overlap it, nor one ending before
        // its start; sources are at most `longest` long.
        const uint64_t from = w.target.offset > longest ? w.target.offset - longest : 0;
        auto it =
            std::lower_bound(bySource.begin(), bySource.end(), std::make_tuple(w.target.file, from),
                             [&](std::size_t i, const auto& k) { return key(i) < k; });
        for (; it != bySource.end(); ++it) {
            const Copy& r = copies[*it];
            if (r.source.file != w.target.file || r.source.offset >= w.target.offset + w.length) {
                break;
            }
            if (*it != writer && Overlap(r.source, r.length, w.target, w.length)) {
                readers[writer].push_back(*it);
            }
        }
    }
    return readers;
}

}  // namespace

CopyPlan::Order CopyPlan::Make(std::vector<Copy> copies) {
    const std::vector<std::vector<std::size_t>> readers = Readers(copies);
    // waiting[w]: readers of w's target that have not run yet; blocks[r]: writers r unblocks.
    std::vector<std::size_t> waiting(copies.size());
    std::vector<std::vector<std::size_t>> blocks(copies.size());
    for (std::size_t w = 0; w < copies.size(); ++w) {
        waiting[w] = readers[w].size();
        for (const std::size_t r : readers[w]) blocks[r].push_back(w);
    }
    std::vector<bool> settled(copies.size(), false);
    std::deque<std::size_t> ready;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (waiting[i] == 0) ready.push_back(i);
    }
    Order order;
    const auto settle = [&](std::size_t i) {
        settled[i] = true;
        for (const std::size_t w : blocks[i]) {
            if (--waiting[w] == 0 && !settled[w]) ready.push_back(w);
        }
    };
    std::size_t next = 0;
    while (order.copies.size() + order.left.size() < copies.size()) {
        if (ready.empty()) {
            // Only cycles remain: leave one copy out, which no longer reads anything, so the
            // copies waiting for it may run.
            while (settled[next]) ++next;
            order.left.push_back(copies[next]);
            settle(next);
            continue;
        }
        const std::size_t i = ready.front();
        ready.pop_front();
        if (settled[i]) continue;
        order.copies.push_back(copies[i]);
        settle(i);
    }
    return order;
}

}  // namespace pmx::file
