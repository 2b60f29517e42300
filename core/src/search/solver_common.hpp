// What the built-in solvers share: the solver and result handles, the list
// of the lowest solutions a search keeps, and the run information.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/live_count.hpp"
#include "model/model.hpp"
#include "search/search_clock.hpp"
#include "search/search_params.hpp"

namespace zolvo::core {

// One solution of a result.
struct Found {
    std::vector<uint8_t> bits;  // by model index
    std::vector<energy_t> ints; // by model int index
    energy_t energy = 0;
    double tts = 0.0;
};

struct SearchResult : LiveCounted, Tagged {
    static constexpr uint32_t kMagic = 0x52534C54u; // "RSLT"
    static constexpr const char *kNullText = ": null result";
    static constexpr const char *kWrongText = ": not a search result";
    SearchResult() : Tagged(kMagic) {}
    ModelPtr model;
    Found best;
    std::vector<Found> sols; // the listed solutions, lowest first
    std::vector<std::pair<std::string, std::string>> info;
};

// A built-in solver: its kind is its tag, so one solver's functions refuse
// another's handle.
struct SolverHandle : LiveCounted, Tagged {
    static constexpr uint32_t kEasy = 0x45415359u;       // "EASY"
    static constexpr uint32_t kExhaustive = 0x45584854u; // "EXHT"
    static constexpr const char *kNullText = ": null solver";
    static constexpr const char *kWrongText = ": not a solver handle of this kind";
    ModelPtr model;
    SolverHandle(uint32_t kind, ModelPtr m) : Tagged(kind), model(std::move(m)) {}
};

// A candidate solution during a search: its energy and a key that orders
// candidates of equal energy the same way whatever the thread split.
template <class T> struct Cand {
    T energy;
    uint64_t k1, k2;
    bool operator<(const Cand &o) const {
        if (energy != o.energy)
            return energy < o.energy;
        if (k1 != o.k1)
            return k1 < o.k1;
        return k2 < o.k2;
    }
};

// The `cap` lowest candidates seen (a max-heap on (energy, key)).
template <class T> class TopK {
public:
    explicit TopK(size_t cap) : cap_(cap < 1 ? 1 : cap) {}
    bool full() const { return heap_.size() >= cap_; }
    // Energy a new candidate must not exceed to have a chance.
    const T *threshold() const { return full() ? &heap_.front().energy : nullptr; }
    bool offer(const Cand<T> &c) {
        if (!full()) {
            heap_.push_back(c);
            std::push_heap(heap_.begin(), heap_.end());
            return true;
        }
        if (!(c < heap_.front()))
            return false;
        std::pop_heap(heap_.begin(), heap_.end());
        heap_.back() = c;
        std::push_heap(heap_.begin(), heap_.end());
        return true;
    }
    std::vector<Cand<T>> &items() { return heap_; }
    size_t cap() const { return cap_; }

private:
    size_t cap_;
    std::vector<Cand<T>> heap_;
};

// Which of the sorted lowest solutions a result lists: the first topk_sols,
// and every solution of the best energy up to best_energy_sols of them.
template <class E> std::vector<size_t> listed(const std::vector<E> &sorted_energies, const SearchParams &p) {
    std::vector<size_t> out;
    uint64_t ties = 0;
    for (size_t i = 0; i < sorted_energies.size(); ++i) {
        const bool tie = sorted_energies[i] == sorted_energies[0];
        bool take = i < p.topk_sols;
        if (tie && ties < p.best_energy_sols)
            take = true;
        if (tie)
            ++ties;
        if (take)
            out.push_back(i);
    }
    return out;
}

const char *kernel_name(Kernel k);

// A new solution handle of one of the result's solutions; `model`, when not
// null, must be a model handle of the same shape (std::invalid_argument).
void *result_to_sol(const SearchResult &r, const Found &f, const void *model, const char *fn);

// Calls f with std::type_identity of the search arithmetic of kernel k:
// int64_t, __int128 or the exact big_t.
template <class F> void with_kernel_type(Kernel k, F &&f) {
    switch (k) {
    case Kernel::I64:
        f(std::type_identity<int64_t>{});
        break;
    case Kernel::I128:
        f(std::type_identity<__int128>{});
        break;
    default:
        f(std::type_identity<big_t>{});
        break;
    }
}

// Common run information, in this order: solver, run_time, evaluated,
// thread_count, then the solver's own pairs, then energy (of r.best), method,
// arithmetic (of r.model), then params and unknown_params.
void fill_info(SearchResult &r, const char *solver, const char *method, double run_time, uint64_t evaluated,
               unsigned threads, const std::vector<std::pair<std::string, std::string>> &own, const SearchParams &p);

} // namespace zolvo::core
