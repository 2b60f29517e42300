#include "search/ostra3_search.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "model/sol.hpp"
#include "search/progress.hpp"
#include "zolvo/search_claim.hpp"
#include "zolvo/watch_poll.hpp"

namespace zolvo::core {

namespace {

constexpr const char *kTimerKey = "callback_timer_interval";

// The Timer interval the search starts with: `callback_timer_interval`
// (seconds, read as every seconds parameter is; 0 or absent: no Timer
// events).  The key is this solver's own, so it is taken off the list of
// unknown keys.
double initial_timer_interval(SearchParams &p) {
    double seconds = 0.0;
    for (const auto &[key, value] : p.received)
        if (key == kTimerKey)
            seconds = non_negative_seconds_param("Ostra3Solver", key, value);
    std::erase(p.unknown, std::string(kTimerKey));
    return seconds;
}

// The events of one search.  Every callback runs under event_mtx_, which
// also guards the best solution, so the BestUpdated energies a callback sees
// strictly fall whatever thread found them.  No call starts once the search
// is stopping (any cause in the cause cell), so a slow callback holds a stop
// for the call that runs at most; the points found meanwhile still become
// the best, which the result holds.  Lock order: event_mtx_, then
// timer_mtx_; the timer thread never holds timer_mtx_ while it delivers.
class Session {
public:
    Session(Ostra3Handle &h, const SearchParams &p, double timer_interval) : handle_(h), params_(p) {
        sink_.user = this;
        sink_.report = &Session::report;
        set_interval(timer_interval);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { stop_timer(); }

    void start() {
        {
            std::lock_guard<std::timed_mutex> lock(event_mtx_);
            deliver(kEventStart, nullptr);
        }
        timer_thread_ = std::thread([this] { timer_loop(); });
    }

    // Ends the timer thread; rethrows the first exception of a callback.
    void finish() {
        stop_timer();
        if (error_)
            std::rethrow_exception(error_);
    }
    bool failed() const { return error_ != nullptr; }

    easy::RoundHooks hooks() {
        easy::RoundHooks k;
        k.user = this;
        k.on_new_best = [](void *user, const Found &best, const Watch &watch) {
            static_cast<Session *>(user)->offer_between_rounds(best, watch);
        };
        k.next_start = [](void *user, easy::Start &into) { return static_cast<Session *>(user)->next_hint(into); };
        k.sink = &sink_;
        return k;
    }

private:
    static void report(void *user, const Found &point) {
        auto *self = static_cast<Session *>(user);
        std::lock_guard<std::timed_mutex> lock(self->event_mtx_);
        self->offer(point);
    }

    // The round's best, on the calling thread, which is the one that asks
    // the interrupt check (Ctrl-C): while a callback holds the event lock it
    // keeps asking, and once the search is stopping it leaves the point to
    // the result without waiting for the lock.
    void offer_between_rounds(const Found &point, const Watch &watch) {
        std::unique_lock<std::timed_mutex> lock(event_mtx_, std::defer_lock);
        while (!lock.try_lock_for(kWatchPeriod))
            if (watch.poll != nullptr && watch.poll(watch.user, true))
                return;
        offer(point);
    }

    // A point better than every earlier one becomes the best and is
    // reported; event_mtx_ held.
    void offer(const Found &point) {
        if (has_best_ && !(point.energy < best_.energy))
            return;
        best_ = point;
        has_best_ = true;
        sink_.bar.store(to_double(point.energy), std::memory_order_relaxed);
        // Met target: every thread stops now, not at the end of its chunk.
        // The point that meets it is reported, as what stops the search.
        const bool stops = params_.target_energy && !(*params_.target_energy < point.energy) &&
                           SearchStop::request(handle_.stop_cause, SearchStop::Cause::kTarget);
        deliver(kEventBestUpdated, &best_, stops);
        if (params_.enable_default_callback)
            print_progress(point.energy, point.tts);
    }

    bool next_hint(easy::Start &into) {
        std::lock_guard<std::mutex> lock(handle_.hints_mtx);
        if (handle_.hints.empty())
            return false;
        into = std::move(handle_.hints.front());
        handle_.hints.pop_front();
        return true;
    }

    bool stopping() const { return handle_.stop_cause.load() != int(SearchStop::Cause::kNone); }

    // One callback, event_mtx_ held, unless the search is stopping (but for
    // the point that stops it).  After the first exception nothing more is
    // delivered and the search is stopped.
    void deliver(int32_t event, const Found *point, bool stops_the_search = false) {
        if (handle_.callback == nullptr || error_ || (stopping() && !stops_the_search))
            return;
        void *sol = point ? new_solution(handle_.model, point->bits, point->ints, point->energy, point->tts) : nullptr;
        double asked = kTimerNoRequest;
        try {
            asked = handle_.callback(handle_.user, sol, event);
        } catch (...) {
            error_ = std::current_exception();
            SearchStop::request(handle_.stop_cause, SearchStop::Cause::kFailed);
            return;
        }
        if (asked >= 0)
            set_interval(asked);
    }

    // An interval not above 0, or one that ends beyond the clock's range,
    // leaves no Timer event due.
    void set_interval(double seconds) {
        std::lock_guard<std::mutex> lock(timer_mtx_);
        interval_ = seconds;
        next_ = seconds > 0 ? deadline_after(Clock::now(), seconds) : std::nullopt;
        timer_cv_.notify_one();
    }

    void timer_loop() {
        std::unique_lock<std::mutex> lock(timer_mtx_);
        while (!timer_done_) {
            if (!next_) {
                timer_cv_.wait(lock);
                continue;
            }
            if (Clock::now() < *next_) {
                timer_cv_.wait_until(lock, *next_);
                continue;
            }
            lock.unlock();
            fire_timer();
            lock.lock();
            // The next call comes a whole interval after this one returned
            // (an interval asked for during the call too): a callback slower
            // than its interval never runs back to back, the periods it
            // outlasted are not made up for, and the other events get the
            // lock in between.
            if (next_)
                next_ = deadline_after(Clock::now(), interval_);
        }
    }

    // A Timer call with a copy of the best so far.
    void fire_timer() {
        std::lock_guard<std::timed_mutex> lock(event_mtx_);
        try {
            deliver(kEventTimer, has_best_ ? &best_ : nullptr);
        } catch (...) { // the copy of the best failed (memory)
            if (!error_)
                error_ = std::current_exception();
            SearchStop::request(handle_.stop_cause, SearchStop::Cause::kFailed);
        }
    }

    void stop_timer() {
        {
            std::lock_guard<std::mutex> lock(timer_mtx_);
            timer_done_ = true;
            timer_cv_.notify_one();
        }
        if (timer_thread_.joinable())
            timer_thread_.join();
    }

    Ostra3Handle &handle_;
    const SearchParams &params_;
    easy::ImproveSink sink_;

    std::timed_mutex event_mtx_;
    bool has_best_ = false;
    Found best_;
    std::exception_ptr error_;

    std::mutex timer_mtx_;
    std::condition_variable timer_cv_;
    double interval_ = 0.0;
    std::optional<Clock::time_point> next_; // none: no Timer event due
    bool timer_done_ = false;
    std::thread timer_thread_;
};

// The run information of a callback search: EasySolver's (its stop reason
// is the stop rule's, "terminated" among them), with the GPU index after
// the stop reason.
void add_gpu(SearchResult &r, const Ostra3Handle &h) {
    auto at = std::find_if(r.info.begin(), r.info.end(), [](const auto &kv) { return kv.first == "stop_reason"; });
    if (at != r.info.end())
        r.info.insert(at + 1, {"gpu", std::to_string(h.gpu)});
}

} // namespace

void ostra3_hint(Ostra3Handle &s, const void *sol) {
    const SolState &st = sol_of(sol, "Ostra3Solver.hint").state;
    const ModelImage &mi = *s.model;
    easy::Start start;
    start.every_thread = true;
    if (st.model.get() == s.model.get()) {
        start.bits = st.unpacked();
        start.ints = st.ints;
    } else {
        // Read by variable: a variable the solution does not cover reads 0,
        // an integer variable it does not cover starts at its value nearest 0.
        start.bits.resize(mi.var_count());
        for (uint32_t i = 0; i < mi.var_count(); ++i)
            start.bits[i] = static_cast<uint8_t>(st.value_of(mi.bin_words[i]) != 0);
        for (uint32_t j = 0; j < mi.int_count(); ++j) {
            energy_t v = 0;
            try {
                v = st.value_of(mi.int_ids[j]);
            } catch (const std::out_of_range &) {
            }
            start.ints.push_back(std::clamp(v, mi.int_lo[j], mi.int_hi[j]));
        }
    }
    start.has_bits = mi.var_count() > 0;
    start.has_ints = mi.int_count() > 0;
    std::lock_guard<std::mutex> lock(s.hints_mtx);
    s.hints.push_back(std::move(start));
}

void ostra3_terminate(Ostra3Handle &s) { SearchStop::request(s.stop_cause, SearchStop::Cause::kTerminated); }

SearchResult *ostra3_search(Ostra3Handle &s, const zolvo_kv_pair_t *params, const uint64_t *hint_bits,
                            const zolvo_energy_item_t *hint_ints, uint64_t hint_int_count) {
    const SearchClaim claim(s.running, "Ostra3Solver.search");
    SearchParams p = parse_params(params, "Ostra3Solver");
    const double timer_interval = initial_timer_interval(p);
    easy::Start first = read_hint(*s.model, hint_bits, hint_ints, hint_int_count, "Ostra3Solver::search");
    first.every_thread = true;
    s.stop_cause.store(int(SearchStop::Cause::kNone));
    Session session(s, p, timer_interval);
    if (!first.any()) {
        std::lock_guard<std::mutex> lock(s.hints_mtx);
        if (!s.hints.empty()) {
            first = std::move(s.hints.front());
            s.hints.pop_front();
        }
    }
    session.start();
    std::unique_ptr<SearchResult> r;
    if (!session.failed())
        r.reset(easy_search(s.model, p, first, session.hooks(), &s.stop_cause, "Ostra3Solver"));
    session.finish();
    add_gpu(*r, s);
    return r.release();
}

} // namespace zolvo::core
