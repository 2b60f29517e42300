// Count of live core handles of every kind (expressions, models, solutions,
// arrays, solver objects ...), read by the test-only interface function
// zolvo_test_live_objects.  A handle class derives from LiveCounted (or calls
// live_inc/live_dec itself) so that every object the caller owns is counted
// from construction to destruction; objects that only live inside another
// handle may opt out with LiveCounted(false).
#pragma once

#include <atomic>
#include <cstdint>

namespace zolvo::core {

std::atomic<int64_t> &live_counter() noexcept;

inline void live_inc() noexcept { live_counter().fetch_add(1, std::memory_order_relaxed); }
inline void live_dec() noexcept { live_counter().fetch_sub(1, std::memory_order_relaxed); }

class LiveCounted {
public:
    explicit LiveCounted(bool counted = true) noexcept : counted_(counted) {
        if (counted_)
            live_inc();
    }
    LiveCounted(const LiveCounted &) noexcept : counted_(true) { live_inc(); }
    LiveCounted &operator=(const LiveCounted &) noexcept { return *this; }
    ~LiveCounted() {
        if (counted_)
            live_dec();
    }

private:
    bool counted_;
};

} // namespace zolvo::core

extern "C" __attribute__((visibility("default"))) int64_t zolvo_test_live_objects(void);
