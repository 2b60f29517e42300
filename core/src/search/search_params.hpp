// Text parameters of one search (a zolvo_kv_pair_t list ended by two null
// pointers), parsed into typed values.
//
// Keys understood by the built-in solvers:
//   time_limit       seconds >= 0 (0: stop after the first round; "inf", or a
//                    span beyond the clock's range, about 292 years: no
//                    deadline, the search runs until its target, terminate
//                    or Ctrl-C)
//   target_energy    an integer or a finite decimal number, read exactly as
//                    its floor ("-2.5" is -3); the search stops once it holds
//                    a solution with energy <= the value
//   topk_sols        non-negative integer: return the k lowest distinct solutions
//   best_energy_sols non-negative integer: return up to that many distinct
//                    solutions of the best energy
//   thread_count, threads
//                    integer from 0 to 4096 (0 or absent: one thread per CPU
//                    the process may run on); the later key wins
//   seed             non-negative integer (default 0)
//   enable_default_callback
//                    True/False/true/false/1/0: print a progress line per
//                    better solution
// Numbers are read as zolvo/param_text.hpp reads them for every solver.  A
// value that does not parse is a std::invalid_argument naming the solver,
// the key and the text; keys not listed are kept and reported in the run
// information ("unknown_params").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "algebra/numeric.hpp"
#include "zolvo/zolvo_core.h"

namespace zolvo::core {

struct SearchParams {
    std::optional<double> time_limit;
    std::optional<energy_t> target_energy; // already floored to an integer
    uint64_t topk_sols = 0;
    uint64_t best_energy_sols = 0;
    unsigned threads = 0; // resolved: at least 1
    uint64_t seed = 0;
    bool enable_default_callback = false;
    std::vector<std::pair<std::string, std::string>> received; // every pair, in order
    std::vector<std::string> unknown;

    // How many solutions the result lists (0: none besides the best).
    uint64_t keep() const { return topk_sols > best_energy_sols ? topk_sols : best_energy_sols; }
};

// `solver` names the solver in messages ("EasySolver", "ExhaustiveSolver").
SearchParams parse_params(const zolvo_kv_pair_t *params, const char *solver);

// Every number of seconds these solvers take as text (`time_limit`, the
// callback solver's `callback_timer_interval`) is read here: a number >= 0
// ("inf": a span that never ends), else the std::invalid_argument
// "<solver>: parameter '<key>' expects a number of seconds >= 0, got
// '<text>'", followed by ", which is not a number" when it spells none.
double non_negative_seconds_param(const char *solver, const std::string &key, const std::string &text);

// Text helpers shared by the result information.
std::string join_received(const SearchParams &p);
std::string join_unknown(const SearchParams &p);
std::string seconds_text(double s);

} // namespace zolvo::core
