// How a running search is asked to end early: by the interrupt check of the
// calling thread (Ctrl-C in the module) or by an external flag (the callback
// solver's terminate).  The hot loops read one flag, flag(), now and then;
// it is null when nothing can stop the search, so a plain search pays
// nothing.  watch() is what run_parallel polls on the calling thread.
#pragma once

#include <atomic>
#include <chrono>

#include "common/interrupt.hpp"
#include "search/parallel.hpp"

namespace zolvo::core {

class SearchStop {
public:
    explicit SearchStop(const std::atomic<bool> *external = nullptr)
        : check_(interrupt_check()), external_(external) {}
    SearchStop(const SearchStop &) = delete;
    SearchStop &operator=(const SearchStop &) = delete;

    bool active() const { return check_ != nullptr || external_ != nullptr; }
    std::atomic<bool> *flag() { return active() ? &raised_ : nullptr; }
    Watch watch() { return active() ? Watch{&poll, this} : Watch{}; }
    bool raised() const { return raised_.load(); }
    // The interrupt check asked for the stop (not the external flag).
    bool interrupted() const { return interrupted_; }
    // The reason to report for a search that ended because of this stop.
    const char *reason() const { return interrupted_ ? "interrupted" : "stopped"; }

private:
    static bool poll(void *self, bool only_if_due) {
        auto *s = static_cast<SearchStop *>(self);
        if (s->external_ != nullptr && s->external_->load())
            return true;
        if (s->check_ == nullptr)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (only_if_due && now - s->last_check_ < kWatchPeriod)
            return false;
        s->last_check_ = now;
        if (s->check_() != 0) {
            s->interrupted_ = true;
            return true;
        }
        return false;
    }

    zolvo_interrupt_check_fn check_;
    const std::atomic<bool> *external_;
    std::atomic<bool> raised_{false};
    bool interrupted_ = false;
    std::chrono::steady_clock::time_point last_check_ = std::chrono::steady_clock::now();
};

} // namespace zolvo::core
