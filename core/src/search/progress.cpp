#include "search/progress.hpp"

#include <cstdio>
#include <sstream>
#include <string>

namespace zolvo::core {

void print_progress(const energy_t &energy, double tts) {
    std::ostringstream line;
    line << "energy = " << to_string(energy) << ", TTS = " << tts << " sec\n";
    const std::string text = line.str();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

ProgressPrinter::ProgressPrinter() {
    sink.user = this;
    sink.report = &ProgressPrinter::report;
}

void ProgressPrinter::offer(const energy_t &energy, double tts) {
    std::lock_guard<std::mutex> lock(mtx_);
    if (has_best_ && !(energy < best_))
        return;
    has_best_ = true;
    best_ = energy;
    sink.bar.store(to_double(energy), std::memory_order_relaxed);
    print_progress(energy, tts);
}

void ProgressPrinter::report(void *user, const Found &point) {
    static_cast<ProgressPrinter *>(user)->offer(point.energy, point.tts);
}

} // namespace zolvo::core
