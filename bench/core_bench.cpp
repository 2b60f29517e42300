// Expression-engine benchmark of one core build: number partitioning
// (sum a_i x_i)^2 over 1000 variables built and simplified, scaling of the
// build-and-simplify path from 10^4 to 10^7 terms, and bytes per stored term.
// Prints one table; every row is the best of a few repetitions.
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <malloc.h>

#include "zolvo/zolvo_core.h"
#include "algebra/expr.hpp"
#include "bench_common.hpp"

using namespace zolvo::core;
using bench::best_of;

namespace {

std::vector<uint32_t> make_vars(size_t n) {
    std::vector<uint32_t> v(n);
    const uint32_t first = registry::new_vars(n, [](uint64_t k) { return "b" + std::to_string(k); });
    for (size_t i = 0; i < n; ++i)
        v[i] = first + static_cast<uint32_t>(i);
    return v;
}

// Linear expression sum a_i x_i with a_i in 1..1000.
Poly linear(const std::vector<uint32_t> &v, std::mt19937 &rng) {
    std::uniform_int_distribution<int> d(1, 1000);
    Poly p;
    p.reserve(v.size(), v.size());
    for (uint32_t x : v)
        p.push(coeff_t(d(rng)), &x, 1);
    return p;
}

void row(const char *what, size_t terms_in, size_t terms_out, double secs, double bytes_per_term) {
    std::printf("%-44s %12zu %12zu %10.4f %9.1f %10.1f\n", what, terms_in, terms_out, secs,
                secs > 0 ? terms_in / secs / 1e6 : 0.0, bytes_per_term);
}

} // namespace

int main() {
    // Every size pays for first-touching its buffers: without this the smaller
    // sizes reuse freed heap memory while the largest always gets fresh pages
    // from the system, and the scaling figures would compare warm with cold.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::mt19937 rng(1);
    std::printf("build %s (coefficient bits %d, MAXDEG %d)\n", ZOLVO_BUILD_TAG, ZOLVO_COEFF_BITS, ZOLVO_MAXDEG);
    std::printf("%-44s %12s %12s %10s %9s %10s\n", "case", "terms in", "terms out", "seconds", "Mterm/s",
                "B/term");

    // Number partitioning over 1000 variables: square, then simplify.
    {
        const auto v = make_vars(1000);
        const Poly lin = linear(v, rng);
        size_t out_terms = 0, bytes = 0;
        const double t_sqr = best_of(5, [&] { Poly s = square(lin); out_terms = s.size(); });
        row("partition 1000: square", lin.size(), out_terms, t_sqr, 0);
        const double t_all = best_of(5, [&] {
            Poly s = simplify(square(lin), Rules::Binary);
            out_terms = s.size();
            bytes = s.bytes();
        });
        row("partition 1000: square + simplify", lin.size(), out_terms, t_all, double(bytes) / out_terms);
        // Through the interface, as the module does it.
        void *e = new_handle(Poly(lin));
        const double t_api = best_of(5, [&] {
            void *s = zolvo_expr_sqr(e);
            void *r = zolvo_expr_simplify(s);
            out_terms = zolvo_expr_term_count(r);
            zolvo_expr_destroy(r);
            zolvo_expr_destroy(s);
        });
        row("partition 1000: zolvo_expr_sqr + simplify", lin.size(), out_terms, t_api, 0);
        // s * s with one handle on both sides (Python `s * s`).
        const double t_self = best_of(5, [&] {
            void *s = zolvo_expr_mul_expr(e, e);
            void *r = zolvo_expr_simplify(s);
            out_terms = zolvo_expr_term_count(r);
            zolvo_expr_destroy(r);
            zolvo_expr_destroy(s);
        });
        row("partition 1000: mul_expr(s, s) + simplify", lin.size(), out_terms, t_self, 0);
        zolvo_expr_destroy(e);
    }

    // Chains of in-place additions through the interface (a Python sum()).
    for (size_t n : {size_t(100000), size_t(1000000)}) {
        const auto v = make_vars(n);
        size_t out_terms = 0;
        const double t = best_of(3, [&] {
            void *e = zolvo_expr_create();
            for (uint32_t x : v)
                zolvo_expr_iadd_var(e, x);
            out_terms = zolvo_expr_term_count(e);
            zolvo_expr_destroy(e);
        });
        char label[64];
        std::snprintf(label, sizeof label, "zolvo_expr_iadd_var x %zu", n);
        row(label, n, out_terms, t, 0);
    }

    // Scaling: n random quadratic terms over sqrt(n)*4 variables, appended
    // then simplified (merging duplicates).
    for (size_t n : {size_t(10000), size_t(100000), size_t(1000000), size_t(10000000)}) {
        const size_t nv = std::max<size_t>(64, static_cast<size_t>(std::sqrt(double(n)) * 4));
        const auto v = make_vars(nv);
        std::uniform_int_distribution<size_t> pick(0, nv - 1);
        std::uniform_int_distribution<int> cf(-100, 100);
        std::vector<uint32_t> a(n), b(n);
        std::vector<int> c(n);
        for (size_t i = 0; i < n; ++i) {
            a[i] = v[pick(rng)];
            b[i] = v[pick(rng)];
            c[i] = cf(rng);
            if (c[i] == 0)
                c[i] = 1;
        }
        size_t out_terms = 0, bytes = 0, raw_bytes = 0;
        const int reps = n >= 10000000 ? 1 : 3;
        const double t_build = best_of(reps, [&] {
            Poly p;
            for (size_t i = 0; i < n; ++i) {
                const uint32_t w[2] = {a[i], b[i]};
                p.push(coeff_t(c[i]), w, 2);
            }
            raw_bytes = p.bytes();
            out_terms = p.size();
        });
        char label[64];
        std::snprintf(label, sizeof label, "append %zu quadratic terms", n);
        row(label, n, out_terms, t_build, double(raw_bytes) / n);
        Poly p;
        p.reserve(n, 2 * n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t w[2] = {a[i], b[i]};
            p.push(coeff_t(c[i]), w, 2);
        }
        const double t_simp = best_of(reps, [&] {
            Poly s = simplify(p, Rules::Binary);
            out_terms = s.size();
            bytes = s.bytes();
        });
        std::snprintf(label, sizeof label, "simplify %zu quadratic terms", n);
        row(label, n, out_terms, t_simp, double(bytes) / std::max<size_t>(1, out_terms));
    }
    return 0;
}
