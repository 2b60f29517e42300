// How a running search is asked to end early: by the interrupt check of the
// calling thread (Ctrl-C in the module), by an external flag (the callback
// solver's terminate), by a failing worker, or by its time limit.  The hot
// loops read one flag, flag(), now and then, and every one of these causes
// raises that very flag (nothing forwards it from one flag to another, so
// no cause can be missed); it is null when nothing can stop the search, so
// a plain search pays nothing.  watch() is what run_parallel polls on the
// calling thread.
//
// Cost: with a time limit, one sleeping watchdog thread per search.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/interrupt.hpp"
#include "search/parallel.hpp"
#include "search/search_clock.hpp"

namespace zolvo::core {

class SearchStop {
public:
    explicit SearchStop(const std::atomic<bool> *external = nullptr)
        : check_(interrupt_check()), external_(external) {}
    ~SearchStop() {
        if (!watchdog_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        watchdog_.join();
    }
    SearchStop(const SearchStop &) = delete;
    SearchStop &operator=(const SearchStop &) = delete;

    // Raises the flag `limit` seconds after t0 (none, not above 0, or beyond
    // the clock's range: never) from a watchdog thread, so the loops end
    // inside a long round too; the driver looks at the clock only between
    // rounds.  Call before the search starts.  Without a thread (none could
    // be started) the limit is left to the checks between rounds.
    void limit_time(std::optional<double> limit, Clock::time_point t0) {
        if (!limit || !(*limit > 0) || watchdog_.joinable())
            return;
        const std::optional<Clock::time_point> end = deadline_after(t0, *limit);
        if (!end)
            return;
        try {
            watchdog_ = std::thread([this, end = *end] { watch_time(end); });
        } catch (const std::system_error &) {
        }
    }

    bool active() const { return check_ != nullptr || external_ != nullptr || watchdog_.joinable(); }
    std::atomic<bool> *flag() { return active() ? &raised_ : nullptr; }
    Watch watch() { return check_ != nullptr || external_ != nullptr ? Watch{&poll, this} : Watch{}; }
    bool raised() const { return raised_.load(); }
    // The interrupt check asked for the stop (not the external flag).
    bool interrupted() const { return interrupted_; }
    // The reason to report for a search that ended because of this stop.
    const char *reason() const {
        if (interrupted_)
            return "interrupted";
        if (external_ != nullptr && external_->load())
            return "stopped";
        return timed_out_.load() ? "time_limit" : "stopped";
    }

private:
    static bool poll(void *self, bool only_if_due) {
        auto *s = static_cast<SearchStop *>(self);
        if (s->external_ != nullptr && s->external_->load())
            return true;
        if (s->check_ == nullptr)
            return false;
        const auto now = Clock::now();
        if (only_if_due && now - s->last_check_ < kWatchPeriod)
            return false;
        s->last_check_ = now;
        if (s->check_() != 0) {
            s->interrupted_ = true;
            return true;
        }
        return false;
    }

    void watch_time(Clock::time_point end) {
        std::unique_lock<std::mutex> lock(mu_);
        if (cv_.wait_until(lock, end, [this] { return done_; }))
            return;
        timed_out_.store(true);
        raised_.store(true);
    }

    zolvo_interrupt_check_fn check_;
    const std::atomic<bool> *external_;
    std::atomic<bool> raised_{false};
    std::atomic<bool> timed_out_{false};
    bool interrupted_ = false;
    Clock::time_point last_check_ = Clock::now();
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watchdog_;
};

} // namespace zolvo::core
