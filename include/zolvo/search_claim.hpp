// One search at a time per solver: a second search that arrives while one
// runs (from another thread, or from inside a callback of the running one)
// is refused before it touches anything, instead of being interleaved with
// it.  Used by the callback solver's core search and by the Gurobi search.
#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace zolvo {

class SearchClaim {
public:
    // Marks `searching` for the claim's life; `who` names the refused call
    // ("Ostra3Solver.search").  With `guard`, the mark is made under that
    // mutex, so whatever else holds it (a write of the solver) sees either
    // no search or a claimed one.
    SearchClaim(std::atomic<bool> &searching, const char *who, std::mutex *guard = nullptr) : flag_(searching) {
        std::unique_lock<std::mutex> lock;
        if (guard != nullptr)
            lock = std::unique_lock<std::mutex>(*guard);
        if (flag_.exchange(true, std::memory_order_acq_rel))
            throw std::runtime_error(std::string(who) +
                                     ": this solver is already searching (one search at a time per solver)");
    }
    SearchClaim(const SearchClaim &) = delete;
    SearchClaim &operator=(const SearchClaim &) = delete;
    ~SearchClaim() { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> &flag_;
};

} // namespace zolvo
