// Ostra3Solver: EasySolver's search (the same round driver, anneals and tabu
// walks) that reports to a registered callback while it runs.
//
// Events, each a call fn(user, solution or null, event) whose return value
// asks for the Timer interval (seconds > 0; 0 stops Timer events; negative
// keeps the current one):
//   Start (0)       once, on the calling thread, before any work (no solution);
//   BestUpdated (1) for every solution strictly better than every earlier one
//                   of this search, from the thread that found it;
//   Timer (2)       from a timer thread of the search, a whole interval after
//                   the search started or the last Timer call returned
//                   (periods a slow callback outlasts are not made up for),
//                   with a copy of the best solution so far (null before one).
// The calls are serialised, and the energies of BestUpdated strictly fall.
// No call of any kind starts once the search is stopping (terminate(), a
// met target, the time limit, Ctrl-C, an exception of the callback), so a
// stop waits for the call that runs at most; the one exception is the
// BestUpdated of the solution that meets the target, which is what stops
// the search.  Solutions found while it stops are not reported, but the
// result holds the best of them.
//
// Steering: a hint (before or during a search) is the start point of every
// thread in the next round; terminate() asks the search's stop, which the
// anneals and tabu walks read every few microseconds, to end it (reason
// "terminated" unless another cause came first).  An exception leaving the
// callback stops the search; every thread is joined and the first exception
// is rethrown by the search function, and the handle stays usable.
//
// The GPU index is only kept and reported ("gpu" in the run information):
// this library has no accelerator search.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "common/checked_handle.hpp"
#include "common/live_count.hpp"
#include "search/easy_search.hpp"
#include "zolvo/zolvo_core.h"

namespace zolvo::core {

struct Ostra3Handle : LiveCounted, Tagged {
    static constexpr uint32_t kMagic = 0x4F535433u; // "OST3"
    static constexpr const char *kNullText = ": null solver";
    static constexpr const char *kWrongText = ": not an Ostra3Solver handle";

    ModelPtr model;
    int32_t gpu;
    zolvo_callback_fn callback = nullptr;
    void *user = nullptr;
    // The running search's cause cell (SearchStop): terminate() and a met
    // target write their cause there, the first one stays.
    std::atomic<int> stop_cause{int(SearchStop::Cause::kNone)};
    std::atomic<bool> running{false};
    std::mutex hints_mtx;
    std::deque<easy::Start> hints; // start points waiting for the next round

    Ostra3Handle(ModelPtr m, int32_t g) : Tagged(kMagic), model(std::move(m)), gpu(g) {}
};

// Queues a start point (a copy of `sol`, read by variable, so a solution of
// another model over the same variables fits too); null is ignored.
void ostra3_hint(Ostra3Handle &s, const void *sol);

// Asks the running search to stop (a no-op between searches).
void ostra3_terminate(Ostra3Handle &s);

// One search; `hint_bits`/`hint_ints` as for EasySolver.  Returns a new result.
SearchResult *ostra3_search(Ostra3Handle &s, const zolvo_kv_pair_t *params, const uint64_t *hint_bits,
                            const zolvo_energy_item_t *hint_ints, uint64_t hint_int_count);

} // namespace zolvo::core
