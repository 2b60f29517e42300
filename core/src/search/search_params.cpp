#include "search/search_params.hpp"

#include <sched.h>

#include <cstdio>
#include <thread>

#include "model/model.hpp"
#include "zolvo/param_text.hpp"

namespace zolvo::core {

namespace {

namespace pt = param_text;

// One CPU the process may run on per thread: a process pinned to a few
// cores (a container, a CI runner, taskset) is given that many, not every
// core of the machine.
unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

} // namespace

double non_negative_seconds_param(const char *solver, const std::string &key, const std::string &text) {
    return pt::read_seconds(solver, key, text, true);
}

SearchParams parse_params(const zolvo_kv_pair_t *params, const char *solver) {
    SearchParams p;
    std::optional<uint64_t> threads;
    constexpr uint64_t kMaxSols = 1000000;
    for (const zolvo_kv_pair_t *kv = params; kv != nullptr && kv->key != nullptr; ++kv) {
        const std::string key = kv->key;
        const std::string val = kv->value ? kv->value : "";
        p.received.emplace_back(key, val);
        if (key == "time_limit") {
            p.time_limit = non_negative_seconds_param(solver, key, val);
        } else if (key == "target_energy") {
            p.target_energy = pt::read_target_param<energy_t>(solver, key, val);
        } else if (key == "topk_sols" || key == "best_energy_sols") {
            const auto v = pt::read_integer<uint64_t>(val);
            if (!v || *v > kMaxSols)
                pt::refuse_param(solver, key, val, "an integer from 0 to 1000000");
            (key == "topk_sols" ? p.topk_sols : p.best_energy_sols) = *v;
        } else if (key == "thread_count" || key == "threads") {
            const auto v = pt::read_integer<uint64_t>(val);
            if (!v || *v > 4096)
                pt::refuse_param(solver, key, val, "an integer from 0 to 4096");
            threads = *v;
        } else if (key == "seed") {
            const auto v = pt::read_integer<uint64_t>(val);
            if (!v)
                pt::refuse_param(solver, key, val, "a non-negative integer below 2**64");
            p.seed = *v;
        } else if (key == "enable_default_callback") {
            if (val == "True" || val == "true" || val == "1")
                p.enable_default_callback = true;
            else if (val == "False" || val == "false" || val == "0")
                p.enable_default_callback = false;
            else
                pt::refuse_param(solver, key, val, "True or False");
        } else {
            bool seen = false;
            for (const auto &u : p.unknown)
                seen |= u == key;
            if (!seen)
                p.unknown.push_back(key);
        }
    }
    p.threads = threads && *threads > 0 ? static_cast<unsigned>(*threads) : usable_cpus();
    return p;
}

std::string join_received(const SearchParams &p) {
    std::string s;
    for (const auto &[k, v] : p.received) {
        if (!s.empty())
            s += ", ";
        s += k + "=" + v;
    }
    return s;
}

// An empty key is a key like any other: the separator goes by position, not
// by what was written before, so an empty key still shows in the list.
std::string join_unknown(const SearchParams &p) {
    std::string s;
    for (size_t i = 0; i < p.unknown.size(); ++i) {
        if (i > 0)
            s += ", ";
        s += p.unknown[i];
    }
    return s;
}

std::string seconds_text(double s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", s);
    return buf;
}

} // namespace zolvo::core
