// Benchmarks of the built-in solvers, through the core's flat interface.
//
//   solver_bench_<tag> [exhaustive|easy|all] [--data DIR] [--threads N] [--limit S] [--only NAME]
//                      [--seeds K]
//
// exhaustive: assignments per second of ExhaustiveSolver on a dense
//             30-variable QUBO, for 1, 2, 4, ... threads up to the core count.
// easy:       EasySolver on the Max-Cut (G-set) and OR-Library QUBO instances
//             of DIR (default /work/shared/bench-data): the energy reached in
//             one second, and the time to reach the best-known value (capped
//             by --limit seconds, default 30); with --seeds K, how many of
//             the seeds 1..K reach it within 1 s, 2 s and the limit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "algebra/numeric.hpp"
#include "zolvo/zolvo_core.h"
#include "bench_common.hpp"

using bench::In;
using bench::now;

namespace {

struct Pairs {
    std::vector<std::pair<std::string, std::string>> kv;
    std::vector<zolvo_kv_pair_t> raw;
    const zolvo_kv_pair_t *get() {
        raw.clear();
        for (auto &[k, v] : kv)
            raw.push_back({k.data(), v.data()});
        raw.push_back({nullptr, nullptr});
        return raw.data();
    }
};

std::map<std::string, std::string> info(void *r) {
    std::map<std::string, std::string> m;
    for (uint64_t i = 0; i < zolvo_easy_solver_result_info_count(r); ++i)
        m[zolvo_easy_solver_result_info_key(r, i)] = zolvo_easy_solver_result_info_value(r, i);
    return m;
}

struct Qubo {
    std::string name;
    uint32_t var_count = 0;
    std::vector<std::tuple<uint32_t, uint32_t, long long>> terms; // i == j: linear
    long long best_known = 0; // as a minimum energy
};

void *build_expr(const Qubo &q) {
    std::vector<uint32_t> v(q.var_count);
    for (uint32_t i = 0; i < q.var_count; ++i)
        v[i] = zolvo_new_var((q.name + "_" + std::to_string(i)).c_str());
    void *e = zolvo_expr_create();
    for (const auto &[i, j, c] : q.terms) {
        if (i == j) {
            zolvo_expr_iadd_raw_term(e, In(c).get(), &v[i], 1);
        } else {
            const uint32_t w[2] = {v[i], v[j]};
            zolvo_expr_iadd_raw_term(e, In(c).get(), w, 2);
        }
    }
    return e;
}

// Max-Cut as a minimisation: sum over edges of w (2 x_i x_j - x_i - x_j).
bool load_gset(const std::string &path, Qubo &q) {
    std::ifstream in(path);
    if (!in)
        return false;
    uint64_t n, m;
    in >> n >> m;
    q.var_count = static_cast<uint32_t>(n);
    std::map<std::pair<uint32_t, uint32_t>, long long> quad;
    std::vector<long long> lin(n, 0);
    for (uint64_t k = 0; k < m; ++k) {
        uint32_t i, j;
        long long w;
        in >> i >> j >> w;
        --i;
        --j;
        quad[{std::min(i, j), std::max(i, j)}] += 2 * w;
        lin[i] -= w;
        lin[j] -= w;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (lin[i])
            q.terms.emplace_back(i, i, lin[i]);
    for (auto &[ij, c] : quad)
        if (c)
            q.terms.emplace_back(ij.first, ij.second, c);
    return true;
}

// OR-Library QUBO, maximised: negate for a minimisation.
bool load_bqp(const std::string &path, Qubo &q) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == 'c')
            continue;
        std::istringstream ls(line);
        if (line[0] == 'p') {
            std::string p, kind;
            uint64_t a, nodes, nn, nc;
            ls >> p >> kind >> a >> nodes >> nn >> nc;
            q.var_count = static_cast<uint32_t>(nodes);
            continue;
        }
        uint32_t i, j;
        long long v;
        if (ls >> i >> j >> v)
            q.terms.emplace_back(std::min(i, j), std::max(i, j), -v);
    }
    return true;
}

// One row per thread count (1, 2, 4, ... and the core count) of a full
// enumeration of 2^vars assignments.
void thread_rows(void *solver, unsigned vars, unsigned max_threads) {
    for (unsigned t = 1; t <= max_threads; t *= 2) {
        Pairs p{{{"thread_count", std::to_string(t)}}};
        const double t0 = now();
        void *r = zolvo_exhaustive_wrapper_search(solver, p.get());
        const double dt = now() - t0;
        auto inf = info(r);
        const double per = static_cast<double>(1ull << vars) / dt;
        std::printf("%8u %10.3f %14.3e %16.3e %10s %s/%s\n", t, dt, per, per / t, inf["energy"].c_str(),
                    inf["method"].c_str(), inf["arithmetic"].c_str());
        zolvo_easy_solver_result_destroy(r);
        if (t < max_threads && t * 2 > max_threads)
            t = max_threads / 2;
    }
}

void bench_exhaustive(unsigned max_threads) {
    Qubo q;
    q.name = "dense30";
    q.var_count = 30;
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> c(-100, 100);
    for (uint32_t i = 0; i < q.var_count; ++i)
        for (uint32_t j = i; j < q.var_count; ++j)
            q.terms.emplace_back(i, j, c(rng));
    void *e = build_expr(q);
    void *m = zolvo_model_create(e);
    void *s = zolvo_exhaustive_wrapper_create(m);
    std::printf("ExhaustiveSolver, dense 30-variable QUBO (2^30 = %llu assignments), build %s\n",
                1ull << 30, ZOLVO_BUILD_TAG);
    std::printf("%8s %10s %14s %16s %10s %s\n", "threads", "seconds", "assign/s", "assign/s/thread", "energy",
                "method");
    thread_rows(s, 30, max_threads);
    zolvo_exhaustive_wrapper_destroy(s);
    zolvo_model_destroy(m);
    zolvo_expr_destroy(e);

    // The general enumeration: a dense 26-variable QUBO with one declared
    // constraint (sum of the first ten variables between 3 and 5).
    Qubo g;
    g.name = "dense26c";
    g.var_count = 26;
    for (uint32_t i = 0; i < g.var_count; ++i)
        for (uint32_t j = i; j < g.var_count; ++j)
            g.terms.emplace_back(i, j, c(rng));
    void *ge = build_expr(g);
    void *body = zolvo_expr_create();
    void *gm0 = zolvo_model_create(ge);
    for (uint32_t i = 0; i < 10; ++i)
        zolvo_expr_iadd_var(body, zolvo_model_var(gm0, i));
    zolvo_model_destroy(gm0);
    void *cons = zolvo_cons_between(body, In(3).get(), In(5).get());
    zolvo_expr_iadd_expr(ge, cons);
    void *gm = zolvo_model_create(ge);
    void *gs = zolvo_exhaustive_wrapper_create(gm);
    std::printf("ExhaustiveSolver, dense 26-variable QUBO with one native constraint (general path)\n");
    thread_rows(gs, 26, max_threads);
    zolvo_exhaustive_wrapper_destroy(gs);
    zolvo_model_destroy(gm);
    zolvo_expr_destroy(cons);
    zolvo_expr_destroy(body);
    zolvo_expr_destroy(ge);
}

void bench_easy(const std::string &dir, unsigned threads, double limit, const std::string &only, unsigned seeds) {
    struct Inst {
        const char *file;
        bool gset;
        long long best; // best-known cut / maximum
    };
    const Inst insts[] = {
        {"G1.txt", true, 11624},         {"G6.txt", true, 2178},          {"G11.txt", true, 564},
        {"G22.txt", true, 13359},        {"bqp50_1.qubo", false, 2098},   {"bqp100_1.qubo", false, 7970},
        {"bqp250_1.qubo", false, 45607}, {"bqp500_1.qubo", false, 116586},
    };
    std::printf("EasySolver, %u threads, build %s (energies are minimised: -cut / -maximum)\n", threads,
                ZOLVO_BUILD_TAG);
    std::printf("%-14s %6s %12s %12s %12s %14s\n", "instance", "vars", "best-known", "energy@1s", "tts(s)",
                "energy@limit");
    for (const auto &in : insts) {
        if (!only.empty() && std::string(in.file).find(only) == std::string::npos)
            continue;
        Qubo q;
        q.name = in.file;
        const std::string path = dir + "/" + in.file;
        if (!(in.gset ? load_gset(path, q) : load_bqp(path, q))) {
            std::printf("%-14s (missing)\n", in.file);
            continue;
        }
        q.best_known = -in.best;
        void *e = build_expr(q);
        void *m = zolvo_model_create(e);
        void *s = zolvo_easy_solver_wrapper_create(m);
        // The row shows seed 1; with --seeds K a second line sums up seeds 1..K.
        std::vector<double> times;
        long long e1_lo = 0, e1_hi = 0;
        for (unsigned seed = 1; seed <= seeds; ++seed) {
            const std::string sd = std::to_string(seed);
            Pairs one{{{"time_limit", "1"}, {"thread_count", std::to_string(threads)}, {"seed", sd}}};
            void *r1 = zolvo_easy_solver_wrapper_search(s, one.get(), nullptr);
            const std::string e1 = info(r1)["energy"];
            zolvo_easy_solver_result_destroy(r1);
            Pairs tgt{{{"time_limit", std::to_string(limit)},
                       {"target_energy", std::to_string(q.best_known)},
                       {"thread_count", std::to_string(threads)},
                       {"seed", sd}}};
            void *r2 = zolvo_easy_solver_wrapper_search(s, tgt.get(), nullptr);
            auto inf = info(r2);
            zolvo_easy_solver_result_destroy(r2);
            const bool hit = inf["stop_reason"] == "target_energy";
            if (hit)
                times.push_back(std::atof(inf["run_time"].c_str()));
            const long long e1v = std::atoll(e1.c_str());
            e1_lo = seed == 1 ? e1v : std::min(e1_lo, e1v);
            e1_hi = seed == 1 ? e1v : std::max(e1_hi, e1v);
            if (seed == 1) {
                std::printf("%-14s %6u %12lld %12s %12s %14s\n", in.file, q.var_count, q.best_known, e1.c_str(),
                            hit ? inf["run_time"].c_str() : ("> " + std::to_string(limit)).c_str(),
                            inf["energy"].c_str());
                std::fflush(stdout);
            }
        }
        if (seeds > 1) {
            std::sort(times.begin(), times.end());
            auto within = [&](double t) { return std::count_if(times.begin(), times.end(), [&](double v) { return v <= t; }); };
            std::printf("  seeds 1..%u: best-known within 1 s %ld, 2 s %ld, %g s %zu; median time %s; energy@1s %lld..%lld\n",
                        seeds, long(within(1)), long(within(2)), limit, times.size(),
                        times.size() * 2 > seeds ? std::to_string(times[seeds / 2]).c_str() : "-", e1_lo, e1_hi);
            std::fflush(stdout);
        }
        zolvo_easy_solver_wrapper_destroy(s);
        zolvo_model_destroy(m);
        zolvo_expr_destroy(e);
    }
}

} // namespace

int main(int argc, char **argv) {
    std::string what = "all", dir = "/work/shared/bench-data", only;
    unsigned threads = std::thread::hardware_concurrency();
    double limit = 30;
    unsigned seeds = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--threads" && i + 1 < argc)
            threads = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--limit" && i + 1 < argc)
            limit = std::atof(argv[++i]);
        else if (a == "--seeds" && i + 1 < argc)
            seeds = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else
            what = a;
    }
    if (threads == 0)
        threads = 1;
    try {
        if (what == "exhaustive" || what == "all")
            bench_exhaustive(threads);
        if (what == "easy" || what == "all")
            bench_easy(dir, threads, limit, only, seeds);
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "solver_bench: %s\n", ex.what());
        return 1;
    }
    return 0;
}
