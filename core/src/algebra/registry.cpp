#include "algebra/registry.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace zolvo::core {

std::vector<energy_t> range_weights(const energy_t &span) {
    std::vector<energy_t> w;
    if (span <= 0)
        return w;
    // Powers of two while they fit below span, then the remainder, so the
    // subset sums cover exactly 0..span.  The doubling stops before it could
    // leave the energy type (sum = 2p - 1 <= span bounds p).
    energy_t sum = 0, p = 1;
    while (p <= span - sum) {
        w.push_back(p);
        sum += p;
        if (p > span - sum)
            break;
        p *= 2;
    }
    if (sum < span)
        w.push_back(span - sum);
    return w;
}

std::vector<uint8_t> decompose(const std::vector<energy_t> &coeffs, const energy_t &lo,
                               const energy_t &hi, const energy_t &value) {
    if (value < lo || value > hi)
        throw std::out_of_range("zolvo: value " + to_string(value) + " is outside the range " +
                                to_string(lo) + ".." + to_string(hi));
    std::vector<uint8_t> bits(coeffs.size(), 0);
    energy_t rest = value - lo;
    for (size_t i = coeffs.size(); i-- > 0;) {
        if (coeffs[i] <= rest) {
            bits[i] = 1;
            rest -= coeffs[i];
        }
    }
    if (rest != 0)
        throw std::logic_error("zolvo: value has no bit pattern in this encoding");
    return bits;
}

namespace registry {
namespace {

struct IntVarRec {
    energy_t lo, hi;
    std::unique_ptr<IntEncoding> enc;
};

struct State {
    std::shared_mutex mu;
    std::deque<std::string> names;     // index -> name
    std::deque<std::string> neg_names; // index -> "~" + name
    std::deque<std::string> int_names;
    std::deque<IntVarRec> ints;
    std::unordered_set<std::string> used; // every name handed out, for fresh names
    std::unordered_map<std::string, uint64_t> counters;
    std::deque<std::string> auto_names;
};

State &state() {
    static State *s = new State(); // never destroyed: names stay valid at exit
    return *s;
}

uint32_t add_locked(State &s, const std::string &name) {
    if (s.names.size() >= kIndexMask)
        throw std::length_error("zolvo: too many binary variables");
    s.names.push_back(name);
    s.neg_names.push_back("~" + name);
    s.used.insert(name);
    return static_cast<uint32_t>(s.names.size() - 1);
}

std::string fresh_name_locked(State &s, const std::string &prefix) {
    uint64_t &n = s.counters[prefix];
    for (;;) {
        std::string cand = prefix + std::to_string(n++);
        if (!s.used.count(cand))
            return cand;
    }
}

} // namespace

uint32_t new_var(const std::string &name) {
    State &s = state();
    std::unique_lock lk(s.mu);
    return add_locked(s, name);
}

uint32_t new_vars_named(const std::vector<std::string> &names) {
    State &s = state();
    std::unique_lock lk(s.mu);
    if (s.names.size() + names.size() > kIndexMask)
        throw std::length_error("zolvo: too many binary variables");
    const uint32_t first = static_cast<uint32_t>(s.names.size());
    for (const auto &n : names)
        add_locked(s, n);
    return first;
}

uint32_t fresh_var(const std::string &prefix) {
    State &s = state();
    std::unique_lock lk(s.mu);
    return add_locked(s, fresh_name_locked(s, prefix));
}

const char *auto_name() {
    State &s = state();
    std::unique_lock lk(s.mu);
    std::string n = fresh_name_locked(s, "_v");
    s.used.insert(n);
    s.auto_names.push_back(std::move(n));
    return s.auto_names.back().c_str();
}

const char *name(uint32_t word) {
    State &s = state();
    std::shared_lock lk(s.mu);
    if (word & kNegBit) {
        const uint32_t i = word & ~kNegBit;
        if (i & kIntBit)
            return nullptr;
        return i < s.neg_names.size() ? s.neg_names[i].c_str() : nullptr;
    }
    if (word & kIntBit) {
        const uint32_t i = word & kIndexMask;
        return i < s.int_names.size() ? s.int_names[i].c_str() : nullptr;
    }
    return word < s.names.size() ? s.names[word].c_str() : nullptr;
}

uint64_t var_count() {
    State &s = state();
    std::shared_lock lk(s.mu);
    return s.names.size();
}

bool known(uint32_t word) { return name(word) != nullptr; }

uint32_t new_int_var(const std::string &name, const energy_t &lo, const energy_t &hi) {
    if (lo > hi)
        return kEmptySlot;
    State &s = state();
    std::unique_lock lk(s.mu);
    if (s.ints.size() >= kIndexMask)
        return kEmptySlot;
    s.ints.push_back(IntVarRec{lo, hi, nullptr});
    s.int_names.push_back(name);
    s.used.insert(name);
    return kIntBit | static_cast<uint32_t>(s.ints.size() - 1);
}

void int_bounds(uint32_t id, energy_t &lo, energy_t &hi) {
    State &s = state();
    std::shared_lock lk(s.mu);
    const uint32_t i = id & kIndexMask;
    if (!is_int_atom(id) || i >= s.ints.size())
        throw std::out_of_range("zolvo: unknown integer variable");
    lo = s.ints[i].lo;
    hi = s.ints[i].hi;
}

IntEncoding int_encoding(uint32_t id) {
    State &s = state();
    std::unique_lock lk(s.mu);
    const uint32_t i = id & kIndexMask;
    if (!is_int_atom(id) || i >= s.ints.size())
        throw std::out_of_range("zolvo: unknown integer variable");
    IntVarRec &r = s.ints[i];
    if (!r.enc) {
        auto enc = std::make_unique<IntEncoding>();
        enc->lo = r.lo;
        enc->hi = r.hi;
        enc->coeffs = range_weights(r.hi - r.lo);
        const std::string base = s.int_names[i];
        for (size_t k = 0; k < enc->coeffs.size(); ++k) {
            std::string n = base + "#" + std::to_string(k);
            if (s.used.count(n))
                n = fresh_name_locked(s, n + "_");
            enc->bits.push_back(add_locked(s, n));
        }
        r.enc = std::move(enc);
    }
    return *r.enc;
}

} // namespace registry
} // namespace zolvo::core
