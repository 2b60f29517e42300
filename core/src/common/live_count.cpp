#include "common/live_count.hpp"

namespace zolvo::core {

std::atomic<int64_t> &live_counter() noexcept {
    static std::atomic<int64_t> counter{0};
    return counter;
}

} // namespace zolvo::core

extern "C" __attribute__((visibility("default"))) int64_t zolvo_test_live_objects(void) {
    return zolvo::core::live_counter().load(std::memory_order_relaxed);
}
