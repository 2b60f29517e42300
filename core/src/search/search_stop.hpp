// The one stop rule of the searches: what ends a search early and which
// cause is its reason.  The causes:
//   - the interrupt check of the calling thread (Ctrl-C in the module):
//     polled by the watch on the calling thread, where it may need the
//     interpreter lock;
//   - a request written into the caller's cause cell (the callback solver's
//     terminate(), and its target met by a reported point): seen by every
//     look and by the watch;
//   - the time limit: a watchdog thread raises the stop at the deadline
//     (when no thread could be started, or the caller asks for it, the
//     loops read the clock at their looks instead), and the round driver
//     reads the clock between rounds (a limit of 0: one round);
//   - the target met and the default rule (no better energy for a few
//     rounds), both settled by the round driver between rounds;
//   - a failing worker: run_parallel raises the flag.
// SearchStop owns the one flag all of them raise, and the cause that came
// first, which is the reported reason (decided once, whatever comes after
// it; a request is dated by its write into the cell, not by when a look
// sees it).
// Every loop gets a StopCheck from it: when to look (every so many steps,
// the interval of search_tuning.hpp for its cost per step) and whether to
// stop, with the round's target flag when the round has one.  A search
// without a stop (the tests' walks) uses a default StopCheck, which never
// stops.
//
// Cost: with a time limit, one sleeping watchdog thread per search; a look
// is two relaxed loads (three with a cause cell), plus a clock read when
// the clock is looked at instead of the watchdog.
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
#include "search/search_tuning.hpp"

namespace zolvo::core {

class SearchStop;

// What a loop asks of the stop: due(step), whether step number `step` is
// one to look at (every interval() steps, a power of two, from step 0), and
// now(), whether to stop: the search's stop, or the round's target met by
// another loop of the round (meet() raises it).
class StopCheck {
public:
    StopCheck() = default; // nothing stops the loop but its own end
    StopCheck(SearchStop *stop, uint64_t interval, std::atomic<bool> *met = nullptr)
        : stop_(stop), met_(met), mask_(interval - 1) {}

    bool due(uint64_t step) const { return (step & mask_) == 0; }
    inline bool now() const;
    // Looks when due: the test of every hot loop.
    bool at(uint64_t step) const { return due(step) && now(); }
    // This loop met the round's target: the round's other loops end too.
    void meet() const {
        if (met_ != nullptr)
            met_->store(true, std::memory_order_relaxed);
    }
    uint64_t interval() const { return mask_ + 1; }

private:
    SearchStop *stop_ = nullptr;
    std::atomic<bool> *met_ = nullptr;
    uint64_t mask_ = 0;
};

class SearchStop {
public:
    enum class Cause : int { kNone, kInterrupted, kTerminated, kTimeLimit, kTarget, kConverged, kFailed };

    // `cell` (may be null): the caller's cause cell, reset to kNone before
    // the search; requests written into it with request() stop the search,
    // and the search's own causes are written there too, so the first of
    // all of them is kept wherever it came from.
    explicit SearchStop(std::atomic<int> *cell = nullptr)
        : check_(interrupt_check()), external_(cell), cause_(cell != nullptr ? cell : &own_cause_) {}
    ~SearchStop() { end_watch(); }
    SearchStop(const SearchStop &) = delete;
    SearchStop &operator=(const SearchStop &) = delete;

    // Asks the search that uses `cell` to stop for cause `c`, unless a cause
    // came first; returns whether `c` is the first.  Any thread.
    static bool request(std::atomic<int> &cell, Cause c) {
        int none = int(Cause::kNone);
        return cell.compare_exchange_strong(none, int(c));
    }

    // Raises the flag `limit` seconds after t0 (none, or beyond the clock's
    // range: never) from a watchdog thread, so the loops end inside a long
    // round too; the round driver reads the clock between rounds
    // (round_ended).  Call before the search starts.  Without a thread
    // (none could be started, or a limit not above 0) the loops read the
    // clock at their looks only when read_clock_until asks them to.
    void limit_time(std::optional<double> limit, Clock::time_point t0) {
        if (!limit || watchdog_.joinable())
            return;
        deadline_ = deadline_after(t0, *limit);
        if (!deadline_ || !(*limit > 0))
            return;
        try {
            watchdog_ = std::thread([this, end = *deadline_] { watch_time(end); });
        } catch (const std::system_error &) {
            clock_end_ = deadline_;
        }
    }
    // The loops read the clock at their looks and stop from `end` on (the
    // exhaustive solver's limit of 0: it stops at the first look, after
    // some assignments were visited).
    void read_clock_until(Clock::time_point end) { clock_end_ = end; }
    // Ends the watchdog: the time limit no longer raises the flag (a search
    // whose loops have all ended is complete, whatever the clock says now).
    void end_watch() {
        if (!watchdog_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        watchdog_.join();
    }

    // Whether anything can stop the search (a test of the watchdog).
    bool active() const {
        return check_ != nullptr || external_ != nullptr || watchdog_.joinable() || clock_end_.has_value();
    }
    // The one flag, for run_parallel (a failing worker raises it).
    std::atomic<bool> *flag() { return &raised_; }
    Watch watch() { return check_ != nullptr || external_ != nullptr ? Watch{&poll, this} : Watch{}; }
    // A loop's stop check for steps of `unit_cost` units of work, looked at
    // every tuning::check_interval(unit_cost, most, work) steps.
    StopCheck check(double unit_cost, uint64_t most, std::atomic<bool> *met = nullptr,
                     double work = easy::tuning::kCheckWork) {
        return StopCheck(this, easy::tuning::check_interval(unit_cost, most, work), met);
    }

    // Whether to stop: the flag, a request in the cause cell, the clock when
    // it is read instead of the watchdog.  Any thread.
    bool look() {
        if (raised_.load(std::memory_order_relaxed))
            return true;
        if (external_ != nullptr && external_->load(std::memory_order_relaxed) != int(Cause::kNone)) {
            raised_.store(true);
            return true;
        }
        if (clock_end_ && Clock::now() >= *clock_end_) {
            raise(Cause::kTimeLimit);
            return true;
        }
        return false;
    }
    // The round driver's question after each round: whether the search
    // ends, given whether the round met the target and whether the default
    // rule ends it.  The deadline is read here too, so a limit of 0 (no
    // watchdog) ends the search after its first round.
    bool round_ended(bool target_met, bool converged) {
        if (target_met)
            raise(Cause::kTarget);
        else if (converged)
            raise(Cause::kConverged);
        if (deadline_ && Clock::now() >= *deadline_)
            raise(Cause::kTimeLimit);
        return look();
    }
    bool raised() const { return raised_.load(); }
    Cause cause() const { return Cause(cause_->load()); }
    // The reason to report for a search that ended because of this stop (a
    // flag raised by a failing worker alone: "stopped").
    const char *reason() const {
        switch (cause()) {
        case Cause::kInterrupted:
            return "interrupted";
        case Cause::kTerminated:
            return "terminated";
        case Cause::kTimeLimit:
            return "time_limit";
        case Cause::kTarget:
            return "target_energy";
        case Cause::kConverged:
            return "converged";
        default:
            return "stopped";
        }
    }

private:
    // The first cause is kept; the flag is raised after it, so whoever sees
    // the flag sees the cause.
    void raise(Cause c) {
        request(*cause_, c);
        raised_.store(true);
    }

    static bool poll(void *self, bool only_if_due) {
        auto *s = static_cast<SearchStop *>(self);
        if (s->look())
            return true;
        if (s->check_ == nullptr)
            return false;
        const auto now = Clock::now();
        if (only_if_due && now - s->last_check_ < kWatchPeriod)
            return false;
        s->last_check_ = now;
        if (s->check_() != 0) {
            s->raise(Cause::kInterrupted);
            return true;
        }
        return false;
    }

    void watch_time(Clock::time_point end) {
        std::unique_lock<std::mutex> lock(mu_);
        if (cv_.wait_until(lock, end, [this] { return done_; }))
            return;
        raise(Cause::kTimeLimit);
    }

    zolvo_interrupt_check_fn check_;
    const std::atomic<int> *external_;
    std::atomic<int> own_cause_{int(Cause::kNone)};
    std::atomic<int> *cause_;
    std::atomic<bool> raised_{false};
    std::optional<Clock::time_point> deadline_;
    std::optional<Clock::time_point> clock_end_;
    Clock::time_point last_check_ = Clock::now();
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watchdog_;
};

inline bool StopCheck::now() const {
    return (stop_ != nullptr && stop_->look()) || (met_ != nullptr && met_->load(std::memory_order_relaxed));
}

} // namespace zolvo::core
