#pragma once

#include <cstdint>
#include <vector>

namespace pmx::file {

// Orders local copies of byte ranges between files (data an update finds already on disk) so that
// no range is overwritten before every copy that reads it has run: a chunk shifted by an
// insertion reads bytes the copy of its neighbour will write. Copies caught in a cycle (two
// ranges trading places) are left out, to be fetched instead. A copy whose source overlaps its
// own target is fine: it is read whole before it is written.
class CopyPlan {
public:
    struct Range {
        // The caller's number for the file.
        std::size_t file = 0;
        uint64_t offset = 0;
    };
    struct Copy {
        Range source;
        Range target;
        uint64_t length = 0;
    };
    struct Order {
        // Safe to run one after the other in this order.
        std::vector<Copy> copies;
        std::vector<Copy> left;
    };

    static Order Make(std::vector<Copy> copies);
};

}  // namespace pmx::file
