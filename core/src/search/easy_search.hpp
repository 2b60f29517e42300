// EasySolver's search, for the interface functions and for solvers built on
// the same round driver (the callback solver).
#pragma once

#include <atomic>
#include <cstdint>

#include "search/round_driver.hpp"

namespace zolvo::core {

// The start point of a search from the interface's hint: `hint_bits` packed
// (bit i of word i/64 = model variable i) or null; the integer values in
// model order (checked against the model's bounds) or null.  `who` prefixes
// the messages ("EasySolver::search").
easy::Start read_hint(const ModelImage &mi, const uint64_t *hint_bits, const zolvo_energy_item_t *hint_ints,
                      uint64_t hint_int_count, const char *who);

// One search of the model: annealing and tabu walks on QUBO models in 64-bit
// arithmetic, annealing over flips and integer steps on every other model.
// `stop_cause` (may be null) is the caller's cause cell of the search's stop
// (SearchStop): a cause requested there ends the search early, as does the
// calling thread's interrupt check; `solver` names the solver in the run
// information.
SearchResult *easy_search(const ModelPtr &model, const SearchParams &p, const easy::Start &start,
                          const easy::RoundHooks &hooks, std::atomic<int> *stop_cause, const char *solver);

} // namespace zolvo::core
