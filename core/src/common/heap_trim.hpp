// Giving freed memory back to the system.
//
// Many small blocks (the boxes of a large expression array, the items of a
// constraint set with many comparisons) are kept by the allocator for reuse
// once freed, so the process would stay as large as its largest such
// object.  Whoever frees one that large trims the heap afterwards; the trim
// walks the heap once, which is small against building that many blocks.
#pragma once

#include <cstdint>

namespace zolvo::core {

// The number of small blocks from which a freed object trims the heap.
inline constexpr uint64_t kTrimAfterBlocks = uint64_t(1) << 16;

void trim_heap() noexcept;

} // namespace zolvo::core
