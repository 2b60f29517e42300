// Array-engine benchmark of one core build, through the flat interface:
//   - element-wise building of a 10^6-element expression array (x * 3 + y,
//     in place += and -=, simplify, a sum along an axis) with the store's
//     bytes per term beside the scalar engine's;
//   - the assignment model: every row and column sum of x = var(n, n) equal
//     to 1 as array comparisons, the penalties summed and compiled;
//   - a tour objective sum_t sum_ij D[i][j] x[i][t] x[j][t+1] by einsum, plus
//     the one-hot penalties, compiled.
// Every row is the best of a few repetitions.
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "zolvo/zolvo_core.h"
#include "arrays/expr_array.hpp"
#include "bench_common.hpp"

using namespace zolvo::core;
using bench::best_of;
using bench::In;
using bench::now;

namespace {

uint64_t terms_of(const void *exprs) {
    const ExprArray &a = as_expr_array(exprs);
    uint64_t t = 0;
    for (uint64_t e = 0; e < a.size(); ++e)
        t += a.boxed(e) ? a.box[e]->poly.size() : a.count[e];
    return t;
}

void row(const char *what, uint64_t terms, double secs, double extra = -1) {
    std::printf("%-46s %12llu %9.4f %9.1f", what, static_cast<unsigned long long>(terms), secs,
                secs > 0 ? terms / secs / 1e6 : 0.0);
    if (extra >= 0)
        std::printf(" %9.1f", extra);
    std::printf("\n");
    std::fflush(stdout);
}

// row() under the label "<family> n=<n>: <what>".
void sized_row(const char *family, uint64_t n, const char *what, uint64_t terms, double secs) {
    char label[64];
    std::snprintf(label, sizeof label, "%s n=%llu: %s", family, static_cast<unsigned long long>(n), what);
    row(label, terms, secs);
}

// The best time of `reps` runs of make(); `out` keeps the last run's array
// (each earlier one is released by the run after it, inside the timing).
double time_made(int reps, void *&out, const std::function<void *()> &make) {
    return best_of(reps, [&] {
        if (out)
            zolvo_array_expr_destroy(out);
        out = make();
    });
}

// sum += each of the first n elements of an expression array.
void add_elements(void *sum, const void *exprs, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        void *e = zolvo_array_expr_get(exprs, i);
        zolvo_expr_iadd_expr(sum, e);
        zolvo_expr_destroy(e);
    }
}

void elementwise() {
    const uint64_t shape[2] = {1000, 1000};
    void *x = zolvo_array_var_create_named("ex", shape, 2);
    void *y = zolvo_array_var_create_named("ey", shape, 2);
    void *a = nullptr;
    const double t_mul = time_made(3, a, [&] { return zolvo_array_var_mul_int(x, In(3).get()); });
    row("x * 3 (10^6 elements)", terms_of(a), t_mul);
    void *b = nullptr;
    const double t_add = time_made(3, b, [&] { return zolvo_array_expr_add_array_var(a, y); });
    row("(x * 3) + y", terms_of(b), t_add);
    const double t_iadd = best_of(1, [&] { zolvo_array_expr_add_eq_array_var(b, x); });
    row("+= x (in place)", terms_of(b), t_iadd);
    const double t_isub = best_of(1, [&] { zolvo_array_expr_sub_eq_array_var(b, y); });
    row("-= y (in place)", terms_of(b), t_isub);
    void *s = nullptr;
    const double t_simp = time_made(3, s, [&] { return zolvo_array_expr_simplify(b); });
    row("simplify", terms_of(s), t_simp);
    void *v = nullptr;
    const double t_vs = time_made(3, v, [&] { return zolvo_array_expr_vector_sum(b, 0); });
    row("vector_sum along axis 0", terms_of(v), t_vs);
    // Bytes per term: the array's store against one scalar polynomial of the same terms.
    const ExprArray &arr = as_expr_array(b);
    arr.group();
    Poly p;
    for (size_t t = 0; t < arr.terms.size(); ++t)
        p.push(arr.terms.coef[t], arr.terms.lits(t), arr.terms.degree(t));
    const double per_term = double(arr.bytes()) / double(terms_of(b));
    const double scalar = double(p.bytes()) / double(p.size());
    std::printf("%-46s %12llu bytes/term: array %.1f, scalar engine %.1f\n", "memory of (x * 3) + y + x - y",
                static_cast<unsigned long long>(terms_of(b)), per_term, scalar);
    for (void *h : {a, b, s, v})
        zolvo_array_expr_destroy(h);
    zolvo_array_var_destroy(x);
    zolvo_array_var_destroy(y);
}

void assignment(uint64_t n) {
    double t_cmp = 0, t_sum = 0, t_model = 0;
    uint64_t cmp_terms = 0, terms = 0;
    const double total = best_of(2, [&] {
        const double t0 = now();
        const uint64_t shape[2] = {n, n};
        void *x = zolvo_array_var_create_named("ax", shape, 2);
        void *rows = zolvo_array_var_vector_sum(x, 1);
        void *cols = zolvo_array_var_vector_sum(x, 0);
        void *rc = zolvo_array_expr_eq_int(rows, In(1).get());
        void *cc = zolvo_array_expr_eq_int(cols, In(1).get());
        const double t1 = now();
        cmp_terms = terms_of(rc) + terms_of(cc);
        void *sum = zolvo_expr_create();
        add_elements(sum, rc, n);
        add_elements(sum, cc, n);
        terms = zolvo_expr_term_count(sum);
        const double t2 = now();
        void *m = zolvo_model_create(sum);
        t_model = now() - t2;
        t_cmp = t1 - t0;
        t_sum = t2 - t1;
        zolvo_model_destroy(m);
        zolvo_expr_destroy(sum);
        for (void *h : {rows, cols, rc, cc})
            zolvo_array_expr_destroy(h);
        zolvo_array_var_destroy(x);
    });
    sized_row("assignment", n, "row/column comparisons", cmp_terms, t_cmp);
    sized_row("assignment", n, "scalar sum of them", terms, t_sum);
    sized_row("assignment", n, "model", terms, t_model);
    sized_row("assignment", n, "total", terms, total);
}

void tour(uint64_t n) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> dist(1, 99);
    std::vector<zolvo_coeff_item_t> d(n * n);
    for (uint64_t i = 0; i < n * n; ++i)
        set_coeff_item(d[i], coeff_t(i / n == i % n ? 0 : dist(rng)));
    double t_einsum = 0, t_model = 0;
    uint64_t obj_terms = 0, terms = 0;
    const double total = best_of(2, [&] {
        const double t0 = now();
        const uint64_t shape[2] = {n, n};
        void *D = zolvo_array_int_create_data(d.data(), shape, 2);
        void *x = zolvo_array_var_create_named("tx", shape, 2);
        // x with its columns shifted by one: xs[i][t] = x[i][(t + 1) % n].
        const uint32_t *ids = zolvo_array_var_data(x);
        std::vector<uint32_t> shifted(n * n);
        for (uint64_t i = 0; i < n; ++i)
            for (uint64_t t = 0; t < n; ++t)
                shifted[i * n + t] = ids[i * n + (t + 1) % n];
        void *xs = zolvo_array_var_create_data(shifted.data(), shape, 2);
        const int32_t kinds[3] = {1, 0, 0};
        const void *handles[3] = {D, x, xs};
        const double te = now();
        void *obj = zolvo_einsum("ij,it,jt->", 3, kinds, handles, 1, 0);
        t_einsum = now() - te;
        obj_terms = terms_of(obj);
        void *sum = zolvo_array_expr_get(obj, 0);
        for (int axis = 0; axis < 2; ++axis) {
            void *s = zolvo_array_var_vector_sum(x, axis);
            void *c = zolvo_array_expr_eq_int(s, In(1).get());
            add_elements(sum, c, n);
            zolvo_array_expr_destroy(s);
            zolvo_array_expr_destroy(c);
        }
        terms = zolvo_expr_term_count(sum);
        const double t1 = now();
        void *m = zolvo_model_create(sum);
        t_model = now() - t1;
        zolvo_model_destroy(m);
        zolvo_expr_destroy(sum);
        zolvo_array_expr_destroy(obj);
        zolvo_array_var_destroy(xs);
        zolvo_array_var_destroy(x);
        zolvo_array_int_destroy(D);
        (void)t0;
    });
#if ZOLVO_INT_ABI_BIGINT
    for (auto &v : d)
        std::free(v.limbs);
#endif
    sized_row("tour", n, "einsum objective", obj_terms, t_einsum);
    sized_row("tour", n, "model", terms, t_model);
    sized_row("tour", n, "total with penalties", terms, total);
}

} // namespace

int main() {
    std::printf("array_bench %s\n", ZOLVO_BUILD_TAG);
    std::printf("%-46s %12s %9s %9s\n", "case", "terms", "seconds", "Mterms/s");
    elementwise();
    for (uint64_t n : {100, 200})
        assignment(n);
    for (uint64_t n : {100, 200})
        tour(n);
    return 0;
}
