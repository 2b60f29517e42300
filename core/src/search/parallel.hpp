// The one parallel runner of the built-in solvers: body(t) for t in
// [0, threads), t = 0 on the calling thread, the others on fresh threads.
// Every thread is joined before it returns; the first exception (by thread
// index) is rethrown afterwards.  When `stop` is given it is raised as soon
// as one thread fails, so the others can end early.
#pragma once

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace zolvo::core {

template <class F> void run_parallel(unsigned threads, std::atomic<bool> *stop, F &&body) {
    if (threads == 0)
        threads = 1;
    std::vector<std::exception_ptr> errs(threads);
    auto guarded = [&](unsigned t) {
        try {
            body(t);
        } catch (...) {
            errs[t] = std::current_exception();
            if (stop)
                stop->store(true);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(guarded, t);
    } catch (...) {
        if (stop)
            stop->store(true);
        for (auto &th : pool)
            th.join();
        throw;
    }
    guarded(0);
    for (auto &th : pool)
        th.join();
    for (auto &e : errs)
        if (e)
            std::rethrow_exception(e);
}

} // namespace zolvo::core
