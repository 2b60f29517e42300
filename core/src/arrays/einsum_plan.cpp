// The contraction plan of einsum: which integer operands to fold into
// symbolic ones before the final expansion.
#include "arrays/einsum_parts.hpp"

namespace zolvo::core::ein {

namespace {

// An integer operand times a symbolic one keeps the symbolic side linear, so
// such pairs are contracted first when that lowers the estimated work: an
// integer operand costs its nonzeros, not its extents, so a shift or a
// permutation folded into a variable operand leaves one term per element
// instead of a dense integer tensor over every letter of both.  Products of
// symbolic operands are never made as intermediates: the final expansion
// multiplies them once, straight into the result.
struct Estimate {
    std::string letters; // distinct
    double fill = 1;     // nonzeros (integers) or expansion items (symbolic) per element
    bool ints = false;
    bool exprs = false; // an expression operand: the final expansion's general path
};

// A product term against a step of the odometer, when every symbolic operand
// is a variable array (a tight loop) and otherwise (term by term through the
// expression runs).
constexpr double kTermWork = 4, kExprTermWork = 8;

double volume(const Subscripts &sp, const std::string &letters) {
    double v = 1;
    for (char c : unique_letters(letters))
        v *= static_cast<double>(extent_of(sp, c));
    return v;
}

// The work of symbolic_result on these operands: the dense integer tensor,
// every assignment of the letters, and the product terms.
double expansion_work(const Subscripts &sp, const std::vector<Estimate> &es) {
    std::string all, ints;
    double fill = 1;
    bool exprs = false;
    for (const auto &e : es) {
        all += e.letters;
        if (e.ints)
            ints += e.letters;
        fill *= e.fill;
        exprs |= e.exprs;
    }
    const double loop = volume(sp, all);
    return (ints.empty() ? 0 : volume(sp, ints)) + loop + (exprs ? kExprTermWork : kTermWork) * loop * fill;
}

bool distinct(const std::string &axes) { return unique_letters(axes).size() == axes.size(); }

Estimate estimate_of(const EinOperand &o) {
    Estimate e;
    e.letters = unique_letters(o.axes);
    e.ints = o.kind == 1;
    e.exprs = o.kind == 3;
    const double size = static_cast<double>(o.shape->total);
    if (o.kind == 1) {
        uint64_t nonzero = 0;
        for (const auto &v : o.ints->vals)
            nonzero += v != 0;
        e.fill = size == 0 ? 0 : static_cast<double>(nonzero) / size;
    } else if (o.kind == 3) {
        uint64_t items = 0;
        for (uint64_t k = 0; k < o.shape->total; ++k) {
            const Span s = o.exprs->span(k);
            items += s.size() + (*s.constant != 0);
        }
        e.fill = size == 0 ? 0 : static_cast<double>(items) / size;
    }
    return e;
}

// Whether a symbolic operand can be folded with an integer one: distinct
// letters and plain elements only (comparisons and the like keep their
// scalar path in the final expansion).
bool foldable(const EinOperand &o) {
    if (o.kind == 1 || !distinct(o.axes))
        return false;
    if (o.kind == 3 && o.exprs->may_hold_non_plain())
        for (uint64_t k = 0; k < o.shape->total; ++k)
            if (!o.exprs->plain(k))
                return false;
    return true;
}

// sum over the letters outside `keep` of a * s, as an expression operand over
// `keep`: one record per nonzero of a and assignment of s's other letters,
// sorted by result element (a stable counting sort), then each record's
// element of s scaled into its result element in that order, the constants
// summed per element in N.
template <class N>
Folded<N> fold(const Subscripts &sp, const EinOperand &a, const EinOperand &s, const std::string &keep,
               const std::vector<Folded<N>> &made) {
    std::vector<uint64_t> kext;
    for (char c : keep)
        kext.push_back(extent_of(sp, c));
    Folded<N> f;
    f.terms = std::make_unique<ExprArray>(Shape(kext));
    ExprArray &r = *f.terms;
    f.konst.assign(r.size(), N(0));
    const std::vector<uint64_t> rst = r.shape.strides(), sst = s.shape->strides(), ast = a.shape->strides();
    auto stride_in = [](const std::string &axes, const std::vector<uint64_t> &st, char c) {
        const size_t p = axes.find(c);
        return p == std::string::npos ? uint64_t(0) : st[p];
    };
    std::string free;
    for (char c : s.axes)
        if (a.axes.find(c) == std::string::npos)
            free.push_back(c);
    std::vector<uint64_t> free_r, free_s;
    for (char c : free) {
        free_r.push_back(stride_in(keep, rst, c));
        free_s.push_back(stride_in(s.axes, sst, c));
    }
    Odometer od(sp, free);
    const size_t fr = od.add_factor(free, free_r), fs = od.add_factor(free, free_s);
    std::vector<uint64_t> rec_r, rec_s, rec_a;
    const auto &av = a.ints->vals;
    for (uint64_t ia = 0; ia < av.size() && od.total() != 0; ++ia) {
        if (av[ia] == 0)
            continue;
        uint64_t base_r = 0, base_s = 0, rest = ia;
        for (size_t d = 0; d < a.axes.size(); ++d) {
            const uint64_t pos = rest / ast[d];
            rest %= ast[d];
            base_r += pos * stride_in(keep, rst, a.axes[d]);
            base_s += pos * stride_in(s.axes, sst, a.axes[d]);
        }
        do {
            rec_r.push_back(base_r + od.off(fr));
            rec_s.push_back(base_s + od.off(fs));
            rec_a.push_back(ia);
        } while (od.next());
    }
    std::vector<uint64_t> at(r.size() + 1, 0), order(rec_r.size());
    for (uint64_t e : rec_r)
        ++at[e + 1];
    for (uint64_t e = 0; e < r.size(); ++e)
        at[e + 1] += at[e];
    for (size_t k = 0; k < rec_r.size(); ++k)
        order[at[rec_r[k]]++] = k;
    std::vector<uint32_t> buf;
    for (const size_t k : order) {
        const N c(av[rec_a[k]]);
        const ElemView v = view_of(s, rec_s[k]);
        const uint64_t e = rec_r[k];
        for (size_t t = v.begin; t < v.end; ++t) {
            const unsigned d = v.degree(t);
            buf.assign(v.lits(t), v.lits(t) + d);
            r.push_product(e, ein_fit<coeff_t>(ein_mul(c, N(v.coef[t])), "an einsum coefficient"), buf.data(), d,
                           nullptr, 0);
        }
        const N k0 = constant_of(s, v, rec_s[k], made);
        if (k0 != 0)
            f.konst[e] = ein_add(f.konst[e], ein_mul(c, k0));
    }
    r.group();
    return f;
}

} // namespace

// Replaces pairs of an integer and a symbolic operand by their contraction
// while the estimated work of that step and of the expansion after it stays
// below the expansion's work without it (greedy, cheapest pair first).
template <class N> void plan(const Subscripts &sp, std::vector<EinOperand> &ops, std::vector<Folded<N>> &made) {
    std::vector<Estimate> es;
    for (const auto &o : ops)
        es.push_back(estimate_of(o));
    for (;;) {
        double best = expansion_work(sp, es);
        size_t ba = ops.size(), bs = 0;
        std::string best_keep;
        Estimate best_est;
        for (size_t a = 0; a < ops.size(); ++a) {
            if (ops[a].kind != 1 || !distinct(ops[a].axes))
                continue;
            for (size_t s = 0; s < ops.size(); ++s) {
                if (!foldable(ops[s]))
                    continue;
                // Letters the pair keeps: the output's and any other operand's.
                std::string keep;
                bool sums_shared = false;
                for (char c : unique_letters(ops[s].axes + ops[a].axes)) {
                    bool need = sp.output.find(c) != std::string::npos;
                    for (size_t k = 0; k < ops.size() && !need; ++k)
                        need = k != a && k != s && ops[k].axes.find(c) != std::string::npos;
                    if (need)
                        keep.push_back(c);
                    else
                        sums_shared |= ops[a].axes.find(c) != std::string::npos &&
                                       ops[s].axes.find(c) != std::string::npos;
                }
                if (!sums_shared)
                    continue;
                std::string free;
                for (char c : ops[s].axes)
                    if (ops[a].axes.find(c) == std::string::npos)
                        free.push_back(c);
                const double records = es[a].fill * volume(sp, ops[a].axes) * volume(sp, free);
                const double size = volume(sp, keep);
                Estimate r{keep, size == 0 ? 0 : records * es[s].fill / size, false, true};
                std::vector<Estimate> after;
                for (size_t k = 0; k < es.size(); ++k)
                    if (k != a && k != s)
                        after.push_back(es[k]);
                after.push_back(r);
                const double work = records * (1 + kTermWork * es[s].fill) + size + expansion_work(sp, after);
                if (work < best) {
                    best = work;
                    ba = a;
                    bs = s;
                    best_keep = keep;
                    best_est = r;
                }
            }
        }
        if (ba == ops.size())
            return;
        made.push_back(fold<N>(sp, ops[ba], ops[bs], best_keep, made));
        EinOperand folded;
        folded.kind = 3;
        folded.exprs = made.back().terms.get();
        folded.shape = &folded.exprs->shape;
        folded.axes = best_keep;
        folded.folded = static_cast<int>(made.size() - 1);
        ops[bs] = folded;
        es[bs] = best_est;
        ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(ba));
        es.erase(es.begin() + static_cast<std::ptrdiff_t>(ba));
    }
}

template void plan<energy_t>(const Subscripts &, std::vector<EinOperand> &, std::vector<Folded<energy_t>> &);
#if ZOLVO_FIXED_WIDTH
template void plan<cpp_int>(const Subscripts &, std::vector<EinOperand> &, std::vector<Folded<cpp_int>> &);
#endif

} // namespace zolvo::core::ein
