// The default callback of the built-in solvers (`enable_default_callback`):
// one line "energy = E, TTS = t sec" on standard output for every solution
// strictly better than the earlier ones of the search, flushed at once.
#pragma once

#include <mutex>

#include "search/local_search.hpp"

namespace zolvo::core {

// Writes one progress line and flushes standard output.
void print_progress(const energy_t &energy, double tts);

// A point sink for the local searches that prints the progress line for
// every strictly better point; the points of all threads pass one lock.
class ProgressPrinter {
public:
    ProgressPrinter();
    ProgressPrinter(const ProgressPrinter &) = delete;
    ProgressPrinter &operator=(const ProgressPrinter &) = delete;
    // Prints when `energy` is below every energy seen so far.
    void offer(const energy_t &energy, double tts);

    easy::ImproveSink sink;

private:
    static void report(void *user, const Found &point);
    std::mutex mtx_;
    bool has_best_ = false;
    energy_t best_{};
};

} // namespace zolvo::core
