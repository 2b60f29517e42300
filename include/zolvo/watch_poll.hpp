// The calling thread's watch over work that runs on other threads: it waits
// for the work to end and meanwhile asks a poll about every kWatchPeriod.
// The built-in solvers' parallel runner and the Gurobi search both watch
// this way, because Python runs its signal handlers (Ctrl-C) only on the
// thread that called search(), so that thread must do the asking.
//
// Cost: one wake-up per period on the calling thread, which otherwise sleeps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zolvo {

inline constexpr std::chrono::milliseconds kWatchPeriod{20};

// With `lock` (on cv's mutex) held: waits until done(); every period until
// then calls poll() with the lock released, until poll() first answers
// true (the work has been told to stop; it is not asked again).  Returns
// whether poll() answered true.
template <class Done, class Poll>
bool wait_polling(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, Done &&done, Poll &&poll) {
    bool raised = false;
    while (!cv.wait_for(lock, kWatchPeriod, done)) {
        if (raised)
            continue;
        lock.unlock();
        raised = poll();
        lock.lock();
    }
    return raised;
}

} // namespace zolvo
