#include "search/search_params.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <thread>

#include "model/model.hpp"

namespace zolvo::core {

namespace {

[[noreturn]] void bad(const char *solver, const std::string &key, const std::string &text, const char *expects) {
    throw std::invalid_argument(std::string(solver) + ": parameter '" + key + "' expects " + expects +
                                ", got '" + text + "'");
}

std::string trimmed(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// The whole trimmed text (an optional '+') as one number of type T, or nullopt.
template <class T> std::optional<T> parse_whole(const std::string &raw) {
    std::string s = trimmed(raw);
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    if (s.empty())
        return std::nullopt;
    T v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Non-negative decimal integer, or nullopt.
std::optional<uint64_t> parse_u64(const std::string &raw) { return parse_whole<uint64_t>(raw); }

// A finite number, or nullopt.
std::optional<double> parse_double(const std::string &raw) {
    const auto v = parse_whole<double>(raw);
    if (v && !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// An integer of any size (optional sign), or nullopt.
std::optional<big_t> parse_big(const std::string &raw) {
    std::string s = trimmed(raw);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == s.size())
        return std::nullopt;
    big_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return negative ? big_t(-v) : v;
}

energy_t clamp_to_energy(const big_t &v) {
    if constexpr (kFixedWidth) {
        static const big_t top = to_big(std::numeric_limits<energy_t>::max());
        static const big_t bottom = to_big(std::numeric_limits<energy_t>::min());
        if (v > top)
            return std::numeric_limits<energy_t>::max();
        if (v < bottom)
            return std::numeric_limits<energy_t>::min();
    }
    return from_big(v, "target_energy");
}

} // namespace

double seconds_param(const char *solver, const std::string &key, const std::string &text) {
    const auto v = parse_double(text);
    if (!v || *v < 0)
        bad(solver, key, text, "a number of seconds >= 0");
    return *v;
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
            p.time_limit = seconds_param(solver, key, val);
        } else if (key == "target_energy") {
            if (auto b = parse_big(val)) {
                p.target_energy = clamp_to_energy(*b);
            } else if (auto d = parse_double(val)) {
                // A decimal target t: energies are integers, so E <= t is E <= floor(t).
                p.target_energy = clamp_to_energy(big_t(std::floor(*d)));
            } else {
                bad(solver, key, val, "an integer or a finite number");
            }
        } else if (key == "topk_sols" || key == "best_energy_sols") {
            auto v = parse_u64(val);
            if (!v || *v > kMaxSols)
                bad(solver, key, val, "an integer from 0 to 1000000");
            (key == "topk_sols" ? p.topk_sols : p.best_energy_sols) = *v;
        } else if (key == "thread_count" || key == "threads") {
            auto v = parse_u64(val);
            if (!v || *v > 4096)
                bad(solver, key, val, "an integer from 0 to 4096");
            threads = *v;
        } else if (key == "seed") {
            auto v = parse_u64(val);
            if (!v)
                bad(solver, key, val, "a non-negative integer below 2**64");
            p.seed = *v;
        } else if (key == "enable_default_callback") {
            if (val == "True" || val == "true" || val == "1")
                p.enable_default_callback = true;
            else if (val == "False" || val == "false" || val == "0")
                p.enable_default_callback = false;
            else
                bad(solver, key, val, "True or False");
        } else {
            bool seen = false;
            for (const auto &u : p.unknown)
                seen |= u == key;
            if (!seen)
                p.unknown.push_back(key);
        }
    }
    unsigned hw = std::thread::hardware_concurrency();
    if (hw == 0)
        hw = 1;
    p.threads = threads && *threads > 0 ? static_cast<unsigned>(*threads) : hw;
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
