// The time limit of a search inside its rounds.  The driver looks at the
// clock between rounds only, and a round on a large model can take longer
// than a short limit; the hot loops already read a stop flag now and then
// (every sweep, every few hundred moves).  TimeGuard hands the search a flag
// of its own that a watchdog thread raises at the time limit, and that
// follows the caller's stop flag (looked at every 2 ms), so one flag ends
// the loops for both reasons.
//
// Cost: one sleeping thread per search with a positive time limit.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "search/round_driver.hpp"

namespace zolvo::core::easy {

class TimeGuard {
public:
    // `outer` (may be null): the caller's stop flag; `limit`: seconds after
    // t0, none or 0 for no watchdog (a limit of 0 ends the search after
    // its first round, which runs whole).
    TimeGuard(const std::atomic<bool> *outer, std::optional<double> limit, Clock::time_point t0) : outer_(outer) {
        if (!limit || !(*limit > 0))
            return;
        const auto end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*limit));
        watchdog_ = std::thread([this, end] { watch(end); });
    }
    ~TimeGuard() {
        if (!watchdog_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
        watchdog_.join();
    }
    TimeGuard(const TimeGuard &) = delete;
    TimeGuard &operator=(const TimeGuard &) = delete;

    // The flag the search reads.
    const std::atomic<bool> *flag() const { return watchdog_.joinable() ? &flag_ : outer_; }

    // The round hooks `inner`, passed on, that also take the caller's stop
    // flag over at once after every round (a hook may just have raised it),
    // so the driver stops after the same round as it would without a guard.
    RoundHooks hooks(const RoundHooks &inner) {
        inner_ = inner;
        RoundHooks h = inner;
        h.user = this;
        if (inner.on_new_best)
            h.on_new_best = [](void *u, const Found &best) {
                auto *g = static_cast<TimeGuard *>(u);
                g->inner_.on_new_best(g->inner_.user, best);
            };
        if (inner.next_start)
            h.next_start = [](void *u, Start &into) {
                auto *g = static_cast<TimeGuard *>(u);
                return g->inner_.next_start(g->inner_.user, into);
            };
        h.after_round = [](void *u, unsigned rounds) {
            auto *g = static_cast<TimeGuard *>(u);
            if (g->inner_.after_round)
                g->inner_.after_round(g->inner_.user, rounds);
            if (g->outer_ && g->outer_->load(std::memory_order_relaxed))
                g->flag_.store(true, std::memory_order_relaxed);
        };
        return h;
    }

private:
    void watch(Clock::time_point end) {
        std::unique_lock<std::mutex> lk(mu_);
        while (!done_) {
            const Clock::time_point now = Clock::now();
            if (now >= end || (outer_ && outer_->load(std::memory_order_relaxed))) {
                flag_.store(true, std::memory_order_relaxed);
                return;
            }
            cv_.wait_until(lk, outer_ ? std::min(end, now + std::chrono::milliseconds(2)) : end);
        }
    }

    const std::atomic<bool> *outer_;
    RoundHooks inner_;
    std::atomic<bool> flag_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watchdog_;
};

} // namespace zolvo::core::easy
