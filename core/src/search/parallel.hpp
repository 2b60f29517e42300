// The one parallel runner of the built-in solvers: body(t) for t in
// [0, threads).  Every thread is joined before it returns; the first
// exception (by thread index) is rethrown afterwards.  When `stop` is given
// it is raised as soon as one thread fails, so the others can end early.
//
// Without a watch, t = 0 runs on the calling thread and the others on fresh
// threads.  With a watch (a poll function), every body runs on a fresh
// thread and the calling thread calls poll about every kWatchPeriod until
// they have all ended (zolvo/watch_poll.hpp, also the Gurobi search's
// watch), and once more after they have (poll(user, true): only when a
// period has passed since its last check), so that a search
// made of many short runs, each shorter than a period, is still watched;
// when poll answers true, `stop` is raised.  Polling stays on the calling
// thread because that is where the caller's interrupt check may run (the
// Python interpreter lock is held there).
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "zolvo/watch_poll.hpp"

namespace zolvo::core {

struct Watch {
    // only_if_due: check only when a period has passed since the last check.
    bool (*poll)(void *user, bool only_if_due) = nullptr;
    void *user = nullptr;
};

template <class F>
void run_parallel(unsigned threads, std::atomic<bool> *stop, F &&body, const Watch &watch = Watch{}) {
    if (threads == 0)
        threads = 1;
    std::vector<std::exception_ptr> errs(threads);
    std::mutex mu;
    std::condition_variable cv;
    unsigned ended = 0;
    auto guarded = [&](unsigned t) {
        try {
            body(t);
        } catch (...) {
            errs[t] = std::current_exception();
            if (stop)
                stop->store(true);
        }
        if (watch.poll) {
            std::lock_guard<std::mutex> lock(mu);
            ++ended;
            cv.notify_one();
        }
    };
    const unsigned first_spawned = watch.poll ? 0 : 1;
    std::vector<std::thread> pool;
    pool.reserve(threads);
    try {
        for (unsigned t = first_spawned; t < threads; ++t)
            pool.emplace_back(guarded, t);
    } catch (...) {
        if (stop)
            stop->store(true);
        for (auto &th : pool)
            th.join();
        throw;
    }
    if (watch.poll) {
        const unsigned running = static_cast<unsigned>(pool.size());
        std::unique_lock<std::mutex> lock(mu);
        const bool raised = wait_polling(lock, cv, [&] { return ended == running; }, [&] {
            const bool now = watch.poll(watch.user, false);
            if (now && stop)
                stop->store(true);
            return now;
        });
        if (!raised && watch.poll(watch.user, true) && stop)
            stop->store(true);
    } else {
        guarded(0);
    }
    for (auto &th : pool)
        th.join();
    for (auto &e : errs)
        if (e)
            std::rethrow_exception(e);
}

} // namespace zolvo::core
