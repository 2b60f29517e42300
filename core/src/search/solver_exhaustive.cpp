// ExhaustiveSolver: the exact optimum over every assignment.
//
// The space (2^n binary assignments times every combination of integer
// values) is split into chunks by fixing the highest binary variables; the
// threads take chunks from a shared counter and each keeps its own list of
// the lowest candidates, ordered by (energy, assignment key) so the merged
// answer does not depend on the split.  Memory does not grow with the space.
//
// Two enumerations:
//  - QUBO models in 64-bit arithmetic: the variables are split into L low
//    and H high ones.  A table holds the energy of the low part for all 2^L
//    low assignments; for each high assignment (visited in Gray-code order
//    with O(n) field updates) the energy of every completion is
//      base + table[low] + sum_{i low} x_i g_i
//    and the last sum is read from two small tables, so the inner loop is a
//    branch-free minimum over two array reads (vectorised where the CPU
//    allows, 32-bit lanes when the energy bound allows).  Only rows whose
//    minimum can enter the candidate list are looked at again.
//  - every other model: binary Gray code with incremental deltas
//    (GenericState) inside an odometer over the integer variables.
#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "search/exhaustive_search.hpp"
#include "search/parallel.hpp"
#include "search/progress.hpp"
#include "search/generic_state.hpp"
#include "search/qubo_form.hpp"
#include "search/rng.hpp"
#include "search/search_stop.hpp"
#include "model/sol.hpp"
#include "search/solver_common.hpp"

namespace zolvo::core {
namespace {

constexpr unsigned kFastLimitLog2 = 40;    // QUBO table enumeration
constexpr unsigned kConsLimitLog2 = 34;    // QUBO with linear native constraints
constexpr unsigned kGenericLimitLog2 = 32; // incremental enumeration of everything else

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZOLVO_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZOLVO_CLONES
#endif

// rowmin[b] = min over a < 2^l1 of elow[b << l1 | a] + ga[a], for b < rows.
// Inlined into each per-CPU clone below, so every clone vectorises its own copy.
template <class T>
[[gnu::always_inline]] inline void block_min_body(const T *__restrict elow, const T *__restrict ga,
                                                  uint32_t l1, uint32_t rows, T *__restrict rowmin) {
    const uint32_t len = 1u << l1;
    for (uint32_t b = 0; b < rows; ++b) {
        const T *e = elow + (size_t(b) << l1);
        T m = std::numeric_limits<T>::max();
        for (uint32_t a = 0; a < len; ++a) {
            const T v = e[a] + ga[a];
            m = v < m ? v : m;
        }
        rowmin[b] = m;
    }
}

ZOLVO_CLONES void block_min32(const int32_t *__restrict elow, const int32_t *__restrict ga, uint32_t l1,
                              uint32_t rows, int32_t *__restrict rowmin) {
    block_min_body(elow, ga, l1, rows, rowmin);
}

ZOLVO_CLONES void block_min64(const int64_t *__restrict elow, const int64_t *__restrict ga, uint32_t l1,
                              uint32_t rows, int64_t *__restrict rowmin) {
    block_min_body(elow, ga, l1, rows, rowmin);
}

inline void block_min(const int32_t *e, const int32_t *g, uint32_t l1, uint32_t rows, int32_t *r) {
    block_min32(e, g, l1, rows, r);
}
inline void block_min(const int64_t *e, const int64_t *g, uint32_t l1, uint32_t rows, int64_t *r) {
    block_min64(e, g, l1, rows, r);
}

// The search's stop is EasySolver's (search_stop.hpp): the interrupt check
// of the calling thread, the time limit's watchdog, a failing worker.
struct Control {
    Clock::time_point t0;
    SearchStop stop;
    ProgressPrinter *progress = nullptr; // the default callback, when asked for
    // An enumeration's stop check for steps of `step_cost` units of work.
    StopCheck check(double step_cost, uint64_t most) {
        return stop.check(step_cost, most, nullptr, easy::tuning::kExhaustiveCheckWork);
    }
};

unsigned log2_ceil(uint64_t v) {
    unsigned k = 0;
    while ((uint64_t(1) << k) < v)
        ++k;
    return k;
}

// ---- QUBO tables ------------------------------------------------------------------

template <class V> struct FastQubo {
    // Variables, of them the low ones (the table's index; its two small
    // tables take low_bits1 and low_bits2 of them) and the high ones.
    uint32_t var_count = 0, low_bits = 0, low_bits1 = 0, low_bits2 = 0, high_bits = 0;
    int64_t constant = 0;
    std::vector<int64_t> linear, quad; // quad dense var_count^2
    std::vector<V> elow;
};

template <class V> FastQubo<V> make_fast(const QuboForm<int64_t> &q) {
    FastQubo<V> S;
    S.var_count = q.var_count;
    S.constant = q.constant;
    S.linear = q.linear;
    S.quad = q.dense;
    const uint32_t lmax = sizeof(V) == 4 ? 14 : 13;
    S.low_bits = std::min(S.var_count, lmax);
    S.high_bits = S.var_count - S.low_bits;
    S.low_bits1 = std::min(S.low_bits, 8u);
    S.low_bits2 = S.low_bits - S.low_bits1;
    const uint64_t size = uint64_t(1) << S.low_bits;
    S.elow.assign(size, V(0));
    std::vector<int64_t> e(size, 0);
    for (uint64_t xl = 1; xl < size; ++xl) {
        const unsigned k = static_cast<unsigned>(__builtin_ctzll(xl));
        const uint64_t rest = xl & (xl - 1);
        int64_t v = e[rest] + S.linear[k];
        for (uint64_t r = rest; r != 0; r &= r - 1)
            v += S.quad[size_t(k) * S.var_count + static_cast<unsigned>(__builtin_ctzll(r))];
        e[xl] = v;
    }
    for (uint64_t xl = 0; xl < size; ++xl)
        S.elow[xl] = static_cast<V>(e[xl]);
    return S;
}

// Each chunk enumeration returns whether it visited its whole chunk (false:
// the stop ended it first).
template <class V>
bool fast_chunk(const FastQubo<V> &S, uint64_t chunk, uint32_t F, TopK<int64_t> &top, Control &ctl,
                uint64_t &count) {
    const uint32_t n = S.var_count, L = S.low_bits, H = S.high_bits, L1 = S.low_bits1, L2 = S.low_bits2;
    std::vector<uint8_t> xh(H, 0);
    uint64_t hcode = chunk << F;
    for (uint32_t k = 0; k < H; ++k)
        xh[k] = static_cast<uint8_t>(hcode >> k & 1);
    auto J = [&](uint32_t i, uint32_t j) { return S.quad[size_t(i) * n + j]; };
    int64_t eh = S.constant;
    std::vector<int64_t> fh(H, 0), g(L, 0);
    for (uint32_t k = 0; k < H; ++k) {
        fh[k] = S.linear[L + k];
        for (uint32_t k2 = 0; k2 < H; ++k2)
            if (k2 != k && xh[k2])
                fh[k] += J(L + k, L + k2);
    }
    for (uint32_t k = 0; k < H; ++k)
        if (xh[k]) {
            eh += S.linear[L + k];
            for (uint32_t k2 = 0; k2 < k; ++k2)
                if (xh[k2])
                    eh += J(L + k, L + k2);
        }
    for (uint32_t i = 0; i < L; ++i)
        for (uint32_t k = 0; k < H; ++k)
            if (xh[k])
                g[i] += J(i, L + k);
    const uint32_t len = 1u << L1, rows = 1u << L2;
    std::vector<V> ga(len), rowmin(rows);
    std::vector<int64_t> gb(rows);
    const uint64_t steps = uint64_t(1) << F;
    // A step costs a minimum over the 2^L table entries.
    const StopCheck check = ctl.check(double(uint64_t(1) << L), easy::tuning::kExhaustiveRowsCheckMost);
    for (uint64_t s = 0; s < steps; ++s) {
        ga[0] = 0;
        for (uint32_t a = 1; a < len; ++a)
            ga[a] = static_cast<V>(ga[a & (a - 1)] + g[static_cast<unsigned>(__builtin_ctz(a))]);
        gb[0] = eh;
        for (uint32_t b = 1; b < rows; ++b)
            gb[b] = gb[b & (b - 1)] + g[L1 + static_cast<unsigned>(__builtin_ctz(b))];
        block_min(S.elow.data(), ga.data(), L1, rows, rowmin.data());
        const int64_t *thr = top.threshold();
        for (uint32_t b = 0; b < rows; ++b) {
            if (thr && gb[b] + int64_t(rowmin[b]) > *thr)
                continue;
            const V *e = S.elow.data() + (size_t(b) << L1);
            for (uint32_t a = 0; a < len; ++a) {
                const int64_t v = gb[b] + int64_t(e[a]) + int64_t(ga[a]);
                if (thr && v > *thr)
                    continue;
                top.offer({v, 0, (hcode << L) | (uint64_t(b) << L1) | a});
                thr = top.threshold();
            }
        }
        count += uint64_t(1) << L;
        if (s + 1 == steps)
            break;
        const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(s + 1));
        const int64_t sg = xh[k] ? -1 : 1;
        eh += sg * fh[k];
        xh[k] ^= 1;
        hcode ^= uint64_t(1) << k;
        for (uint32_t k2 = 0; k2 < H; ++k2)
            if (k2 != k)
                fh[k2] += sg * J(L + k2, L + k);
        for (uint32_t i = 0; i < L; ++i)
            g[i] += sg * J(i, L + k);
        if (check.at(s + 1))
            return false;
    }
    return true;
}

// ---- generic enumeration ---------------------------------------------------------------

template <class T> struct IntSpace {
    std::vector<uint64_t> size, stride; // per integer variable
    uint64_t combos = 1;
};

template <class T>
bool generic_chunk(const GenericForm<T> &f, const IntSpace<T> &sp, uint64_t chunk, uint32_t F, TopK<T> &top,
                   Control &ctl, uint64_t &count) {
    const uint32_t n = f.bin_count, m = f.int_count;
    std::vector<uint8_t> bits(n, 0);
    uint64_t code = chunk << F;
    for (uint32_t i = F; i < n; ++i)
        bits[i] = static_cast<uint8_t>(code >> i & 1);
    GenericState<T> st(f);
    st.set_all(bits, f.int_lo);
    uint64_t icombo = 0;
    const uint64_t steps = uint64_t(1) << F;
    uint64_t visited = 0;
    // A step costs the terms of the flipped variable, thousands on a dense
    // model of higher degree.
    const StopCheck check =
        ctl.check(1.0 + (n ? double(f.binc.size()) / n : 0.0), easy::tuning::kExhaustiveCheckMost);
    for (;;) {
        for (uint64_t s = 0; s < steps; ++s) {
            const T *thr = top.threshold();
            if (!thr || !(*thr < st.energy))
                top.offer({st.energy, icombo, code});
            if (s + 1 == steps)
                break;
            const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(s + 1));
            const T d = st.flip_delta(k);
            st.apply_flip(k, d);
            code ^= uint64_t(1) << k;
            if (check.at(++visited)) {
                count += s + 1;
                return false;
            }
        }
        count += steps;
        // Next combination of integer values (odometer).
        uint32_t j = 0;
        for (; j < m; ++j) {
            if (st.iv[j] < f.int_hi[j]) {
                const T v = st.iv[j] + T(1);
                st.apply_int(j, v, st.int_delta(j, v));
                icombo += sp.stride[j];
                break;
            }
            const T v = f.int_lo[j];
            st.apply_int(j, v, st.int_delta(j, v));
            icombo -= (sp.size[j] - 1) * sp.stride[j];
        }
        if (j == m)
            return true;
    }
}

// ---- QUBO with linear native constraints ---------------------------------------------------

struct ConsQubo {
    uint32_t var_count = 0;
    int64_t constant = 0;
    std::vector<int64_t> linear, quad; // quad dense var_count^2
    using Cons = KernelCons<int64_t>;
    std::vector<Cons> cons;
    std::vector<uint32_t> inc_off;                  // per variable
    std::vector<std::pair<uint32_t, int64_t>> inc; // (constraint, coefficient)
};

bool cons_qubo_fits(const ModelImage &mi) {
    if (mi.kernel != Kernel::I64 || mi.int_count() != 0 || mi.max_degree > 2 || mi.cons.empty())
        return false;
    for (const auto &c : mi.cons)
        for (size_t t = 0; t + 1 < c->t_off.size(); ++t)
            if (c->t_off[t + 1] - c->t_off[t] != 1 || (c->t_ids[c->t_off[t]] & (kNegBit | kIntBit)))
                return false;
    return true;
}

ConsQubo make_cons_qubo(const ModelImage &mi) {
    const QuboForm<int64_t> q(mi, true);
    ConsQubo S;
    S.var_count = q.var_count;
    S.constant = q.constant;
    S.linear = q.linear;
    S.quad = q.dense;
    std::vector<std::vector<std::pair<uint32_t, int64_t>>> per(S.var_count);
    for (size_t ci = 0; ci < mi.cons.size(); ++ci) {
        const auto &mc = *mi.cons[ci];
        S.cons.emplace_back(mc);
        for (size_t t = 0; t + 1 < mc.t_off.size(); ++t)
            per[mc.t_ids[mc.t_off[t]]].push_back(
                {static_cast<uint32_t>(ci), to_kernel<int64_t>(energy_t(mc.t_coef[t]))});
    }
    S.inc_off.assign(1, 0);
    for (uint32_t i = 0; i < S.var_count; ++i) {
        for (const auto &e : per[i])
            S.inc.push_back(e);
        S.inc_off.push_back(static_cast<uint32_t>(S.inc.size()));
    }
    return S;
}

ZOLVO_CLONES bool cons_chunk(const ConsQubo &S, uint64_t chunk, uint32_t F, TopK<int64_t> &top, Control &ctl,
                             uint64_t &count) {
    const uint32_t n = S.var_count;
    std::vector<uint8_t> x(n, 0);
    uint64_t code = chunk << F;
    for (uint32_t i = F; i < n; ++i)
        x[i] = static_cast<uint8_t>(code >> i & 1);
    std::vector<int64_t> f(n), body(S.cons.size()), pen(S.cons.size());
    int64_t e = S.constant;
    for (uint32_t i = 0; i < n; ++i) {
        f[i] = S.linear[i];
        for (uint32_t j = 0; j < n; ++j)
            if (x[j] && j != i)
                f[i] += S.quad[size_t(i) * n + j];
    }
    for (uint32_t i = 0; i < n; ++i)
        if (x[i]) {
            e += S.linear[i];
            for (uint32_t j = 0; j < i; ++j)
                if (x[j])
                    e += S.quad[size_t(i) * n + j];
        }
    for (size_t c = 0; c < S.cons.size(); ++c)
        body[c] = S.cons[c].constant;
    for (uint32_t i = 0; i < n; ++i)
        if (x[i])
            for (uint32_t k = S.inc_off[i]; k < S.inc_off[i + 1]; ++k)
                body[S.inc[k].first] += S.inc[k].second;
    for (size_t c = 0; c < S.cons.size(); ++c) {
        pen[c] = S.cons[c].penalty(body[c]);
        e += pen[c];
    }
    const uint64_t steps = uint64_t(1) << F;
    // A step costs n plus the constraint incidences of the flipped variable.
    const StopCheck check = ctl.check(double(n) + (n ? double(S.inc.size()) / n : 0.0),
                                      easy::tuning::kExhaustiveConsCheckMost);
    for (uint64_t s = 0; s < steps; ++s) {
        const int64_t *thr = top.threshold();
        if (!thr || e <= *thr)
            top.offer({e, 0, code});
        if (s + 1 == steps)
            break;
        const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(s + 1));
        const int64_t sg = x[k] ? -1 : 1;
        e += sg * f[k];
        const int64_t *row = S.quad.data() + size_t(k) * n;
        for (uint32_t j = 0; j < n; ++j)
            f[j] += sg * row[j];
        x[k] ^= 1;
        code ^= uint64_t(1) << k;
        for (uint32_t q = S.inc_off[k]; q < S.inc_off[k + 1]; ++q) {
            const uint32_t c = S.inc[q].first;
            body[c] += sg * S.inc[q].second;
            const int64_t np = S.cons[c].penalty(body[c]);
            e += np - pen[c];
            pen[c] = np;
        }
        if (check.at(s + 1)) {
            count += s + 1;
            return false;
        }
    }
    count += steps;
    return true;
}

template <class T>
void finish(SearchResult &r, const ModelImage &mi, std::vector<TopK<T>> &tops, const SearchParams &p,
            const std::vector<uint64_t> &stride, const std::vector<uint64_t> &size, double elapsed) {
    std::vector<Cand<T>> all;
    for (auto &t : tops)
        for (auto &c : t.items())
            all.push_back(c);
    std::sort(all.begin(), all.end());
    const size_t cap = std::max<uint64_t>(1, p.keep());
    if (all.size() > cap)
        all.resize(cap);
    auto decode = [&](const Cand<T> &c) {
        Found f;
        f.bits.resize(mi.var_count());
        for (uint32_t i = 0; i < mi.var_count(); ++i)
            f.bits[i] = static_cast<uint8_t>(c.k2 >> i & 1);
        for (size_t j = 0; j < mi.int_count(); ++j) {
            const uint64_t q = (c.k1 / stride[j]) % size[j];
            f.ints.push_back(add<energy_t>(mi.int_lo[j], from_kernel<int64_t>(static_cast<int64_t>(q)),
                                           "an integer value"));
        }
        f.energy = from_kernel<T>(c.energy);
        f.tts = elapsed;
        return f;
    };
    if (all.empty())
        throw std::runtime_error("ExhaustiveSolver: the search was stopped before any assignment was visited");
    r.best = decode(all[0]);
    std::vector<T> energies;
    for (const auto &c : all)
        energies.push_back(c.energy);
    for (size_t i : listed(energies, p))
        r.sols.push_back(decode(all[i]));
}

// The integer part of the space; returns log2 of the whole space size (rounded up).
template <class T> unsigned int_space(const ModelImage &mi, IntSpace<T> &sp, big_t &total) {
    total = big_t(1) << mi.var_count();
    if (total > (big_t(1) << 62))
        return 63;
    for (size_t j = 0; j < mi.int_count(); ++j) {
        const big_t s = to_big(mi.int_hi[j]) - to_big(mi.int_lo[j]) + 1;
        total *= s;
        if (total > (big_t(1) << 62))
            return 63;
        sp.size.push_back(static_cast<uint64_t>(s));
    }
    uint64_t st = 1;
    for (size_t j = 0; j < sp.size.size(); ++j) {
        sp.stride.push_back(st);
        st *= sp.size[j];
    }
    sp.combos = st;
    return log2_ceil(static_cast<uint64_t>(total));
}

[[noreturn]] void too_big(const ModelImage &mi, const big_t &total, bool capped, unsigned limit) {
    std::string size = capped ? "more than 2^62" : total.str();
    throw std::invalid_argument("ExhaustiveSolver: the model has " + size + " assignments (" +
                                std::to_string(mi.var_count()) + " binary and " +
                                std::to_string(mi.int_count()) +
                                " integer variables), beyond the 2^" + std::to_string(limit) +
                                " this solver enumerates; use EasySolver instead");
}

// The default callback: the lowest candidate of a thread after each of its
// chunks, printed when no thread has printed a lower one.
template <class T> void report_lowest(ProgressPrinter &progress, TopK<T> &top, Clock::time_point t0) {
    const Cand<T> *low = nullptr;
    for (const auto &c : top.items())
        if (low == nullptr || c < *low)
            low = &c;
    if (low != nullptr && to_double(low->energy) <= progress.sink.bar.load(std::memory_order_relaxed))
        progress.offer(from_kernel<T>(low->energy), seconds_since(t0));
}

// What the enumeration did: assignments visited, threads used, and whether
// every chunk was visited whole (the answer is then the exact optimum,
// whatever stopped the search after that).
struct RunStats {
    uint64_t evaluated = 0;
    unsigned threads = 1;
    bool complete = true;
};

// Splits a search into chunks by fixing the top `pbits` of the `vars`
// enumerated binary variables: enough chunks to balance the threads, and at
// most 2^per_chunk_log2 of the 2^total_log2 assignments in one chunk so a time
// limit is noticed.  The threads take chunks in turn; each keeps its own
// lowest list, returned for finish().  chunk(c, F, top, count) enumerates
// chunk c over the F free variables and returns whether it visited it whole.
// Every thread takes its first chunk whatever the stop says, so a search
// stopped at once (a time limit of 0 or just above it) still visits each
// first chunk up to its first look, as a limit of 0 does, and has an answer.
template <class T, class Chunk>
std::vector<TopK<T>> run_chunks(const SearchParams &p, Control &ctl, uint32_t vars, unsigned total_log2,
                                unsigned per_chunk_log2, RunStats &stats, Chunk &&chunk) {
    unsigned pbits = std::min<unsigned>(vars, log2_ceil(uint64_t(8) * p.threads));
    while (pbits < vars && total_log2 > pbits + per_chunk_log2)
        ++pbits;
    const uint64_t chunks = uint64_t(1) << pbits;
    const uint32_t F = vars - pbits;
    const unsigned threads = static_cast<unsigned>(std::min<uint64_t>(p.threads, chunks));
    std::vector<TopK<T>> tops(threads, TopK<T>(std::max<uint64_t>(1, p.keep())));
    std::vector<uint64_t> counts(threads, 0);
    std::atomic<uint64_t> next{0}, whole{0};
    run_parallel(threads, ctl.stop.flag(), [&](unsigned t) {
        for (bool first = true;; first = false) {
            if (!first && ctl.stop.raised())
                return;
            const uint64_t c = next.fetch_add(1);
            if (c >= chunks)
                return;
            if (chunk(c, F, tops[t], counts[t]))
                whole.fetch_add(1);
            if (ctl.progress)
                report_lowest(*ctl.progress, tops[t], ctl.t0);
            if (ctl.stop.look())
                return;
        }
    }, ctl.stop.watch());
    // Every chunk taken has ended: whether the search is complete is settled.
    ctl.stop.end_watch();
    for (auto c : counts)
        stats.evaluated += c;
    stats.threads = threads;
    stats.complete = whole.load() == chunks;
    return tops;
}

template <class T>
void search_generic(const ModelImage &mi, const SearchParams &p, Control &ctl, SearchResult &r, RunStats &stats) {
    IntSpace<T> sp;
    big_t total;
    const unsigned lg = int_space<T>(mi, sp, total);
    if (lg > kGenericLimitLog2)
        too_big(mi, total, lg > 62, kGenericLimitLog2);
    const GenericForm<T> f(mi);
    auto tops = run_chunks<T>(p, ctl, f.bin_count, lg, 24, stats, [&](uint64_t c, uint32_t F, TopK<T> &top, uint64_t &count) {
        return generic_chunk<T>(f, sp, c, F, top, ctl, count);
    });
    finish<T>(r, mi, tops, p, sp.stride, sp.size, seconds_since(ctl.t0));
}

template <class V>
void search_fast(const ModelImage &mi, const SearchParams &p, Control &ctl, SearchResult &r, RunStats &stats) {
    const QuboForm<int64_t> q(mi, true);
    const FastQubo<V> S = make_fast<V>(q);
    auto tops = run_chunks<int64_t>(p, ctl, S.high_bits, S.var_count, 30, stats,
                                    [&](uint64_t c, uint32_t F, TopK<int64_t> &top, uint64_t &count) {
                                        return fast_chunk<V>(S, c, F, top, ctl, count);
                                    });
    finish<int64_t>(r, mi, tops, p, {}, {}, seconds_since(ctl.t0));
}

void search_cons(const ModelImage &mi, const SearchParams &p, Control &ctl, SearchResult &r, RunStats &stats) {
    const uint32_t n = mi.var_count();
    if (n > kConsLimitLog2)
        too_big(mi, big_t(1) << n, false, kConsLimitLog2);
    const ConsQubo S = make_cons_qubo(mi);
    auto tops = run_chunks<int64_t>(p, ctl, n, n, 26, stats,
                                    [&](uint64_t c, uint32_t F, TopK<int64_t> &top, uint64_t &count) {
                                        return cons_chunk(S, c, F, top, ctl, count);
                                    });
    finish<int64_t>(r, mi, tops, p, {}, {}, seconds_since(ctl.t0));
}

} // namespace

SearchResult *exhaustive_search(const ModelPtr &model, const SearchParams &p) {
    const ModelImage &mi = *model;
    auto r = std::make_unique<SearchResult>();
    r->model = model;
    Control ctl;
    ctl.t0 = Clock::now();
    ctl.stop.limit_time(p.time_limit, ctl.t0);
    // A limit of 0 stops the enumeration at its first look, after it has
    // visited some assignments.
    if (p.time_limit && !(*p.time_limit > 0))
        ctl.stop.read_clock_until(ctl.t0);
    ProgressPrinter printer;
    if (p.enable_default_callback)
        ctl.progress = &printer;
    RunStats stats;
    const char *method;
    if (mi.plain_qubo() && mi.kernel == Kernel::I64 && mi.var_count() > 0) {
        if (mi.var_count() > kFastLimitLog2)
            too_big(mi, big_t(1) << mi.var_count(), false, kFastLimitLog2);
        if (mi.bound < (big_t(1) << 29)) {
            method = "qubo_table32";
            search_fast<int32_t>(mi, p, ctl, *r, stats);
        } else {
            method = "qubo_table64";
            search_fast<int64_t>(mi, p, ctl, *r, stats);
        }
    } else if (cons_qubo_fits(mi)) {
        method = "gray_code_qubo_cons";
        search_cons(mi, p, ctl, *r, stats);
    } else {
        method = "gray_code";
        with_kernel_type(mi.kernel, [&](auto type) {
            search_generic<typename decltype(type)::type>(mi, p, ctl, *r, stats);
        });
    }
    const double elapsed = seconds_since(ctl.t0);
    const bool complete = stats.complete;
    fill_info(*r, "ExhaustiveSolver", method, elapsed, stats.evaluated, stats.threads,
              {{"complete", complete ? "true" : "false"}, {"stop_reason", complete ? "exhausted" : ctl.stop.reason()}},
              p);
    return r.release();
}

} // namespace zolvo::core
