// Reading a model for the exact search: its view of the columns and rows,
// and whether it can be searched in integers without any tolerance.
#include "standin_problem.hpp"

namespace standin {

namespace {

bool integral(double v, double limit) { return std::fabs(v) < limit && v == std::floor(v); }

} // namespace

// Builds the search's view; returns an empty text or the reason the model
// is outside what this search solves exactly.
std::string build_problem(const GRBmodel *m, Problem &p) {
    const double s = m->sense;
    p.n = m->cols.size();
    p.integral.assign(p.n, 0);
    p.lo.resize(p.n);
    p.hi.resize(p.n);
    p.c.resize(p.n);
    p.col_rows.assign(p.n, {});
    for (size_t j = 0; j < p.n; ++j) {
        const Column &col = m->cols[j];
        p.c[j] = s * col.obj;
        if (col.type == 'C') {
            p.lo[j] = col.lo;
            p.hi[j] = col.hi >= GRB_INFINITY ? kInf : col.hi;
            p.conts.push_back(static_cast<int>(j));
            continue;
        }
        double lo = std::ceil(col.lo - kTol), hi = std::floor(col.hi + kTol);
        if (col.type == 'B')
            lo = std::max(lo, 0.0), hi = std::min(hi, 1.0);
        if (col.lo <= -GRB_INFINITY || col.hi >= GRB_INFINITY)
            return "integer column " + column_name(m, j) + " has an infinite bound";
        p.integral[j] = 1;
        p.lo[j] = lo;
        p.hi[j] = hi;
        p.ints.push_back(static_cast<int>(j));
    }
    p.objcon = s * m->objcon;
    for (const auto &[key, v] : m->q) {
        if (v == 0.0)
            continue;
        const bool ca = !p.integral[static_cast<size_t>(key.first)], cb = !p.integral[static_cast<size_t>(key.second)];
        if ((ca || cb) && (key.first != key.second || s * v < 0))
            return "a continuous column has a quadratic term other than a nonnegative square";
        p.q.push_back({key.first, key.second, s * v});
    }
    for (int t : p.conts) {
        if (p.c[static_cast<size_t>(t)] < 0 || p.lo[static_cast<size_t>(t)] < 0)
            return "continuous column " + column_name(m, static_cast<size_t>(t)) + " is not a nonnegative cost";
    }
    for (const Row &r : m->rows) {
        LinRow lin{{}, {}, r.sense, r.rhs};
        int t = -1;
        double at = 0.0;
        for (size_t k = 0; k < r.ind.size(); ++k) {
            if (!p.integral[static_cast<size_t>(r.ind[k])]) {
                if (t >= 0 && t != r.ind[k])
                    return "a row holds two continuous columns";
                t = r.ind[k];
                at += r.val[k];
                continue;
            }
            lin.ind.push_back(r.ind[k]);
            lin.val.push_back(r.val[k]);
        }
        if (t < 0) {
            const int index = static_cast<int>(p.rows.size());
            for (size_t k = 0; k < lin.ind.size(); ++k)
                p.col_rows[static_cast<size_t>(lin.ind[k])].push_back({index, lin.val[k]});
            p.rows.push_back(std::move(lin));
            continue;
        }
        if (at == 0.0)
            continue;
        if (r.sense == '=' || (r.sense == '>' && at < 0) || (r.sense == '<' && at > 0))
            return "a row bounds a continuous column from above";
        p.dist.push_back({t, at, std::move(lin)});
    }
    return {};
}

// Whether the model is integral: every objective coefficient, row
// coefficient, right-hand side and bound an integer, each continuous column
// bounded and met by its rows with a coefficient of +-1 (its least value is
// then an integer too), every row's activity below 2^53 (doubles hold it
// exactly) and the objective's magnitude below 2^120 (so are 128-bit sums).
// Such a model is searched without any tolerance, its objective in integers.
void mark_exact(Problem &p) {
    constexpr double kRowLimit = 0x1p53, kObjLimit = 0x1p120, kCoefLimit = 0x1p63;
    std::vector<double> reach(p.n);
    for (size_t j = 0; j < p.n; ++j) {
        if (!std::isfinite(p.lo[j]) || !std::isfinite(p.hi[j]) || !integral(p.lo[j], kRowLimit) ||
            !integral(p.hi[j], kRowLimit))
            return;
        reach[j] = std::max(std::fabs(p.lo[j]), std::fabs(p.hi[j]));
    }
    auto row_ok = [&](const LinRow &r) {
        double total = std::fabs(r.rhs);
        for (size_t k = 0; k < r.ind.size(); ++k) {
            if (!integral(r.val[k], kRowLimit))
                return false;
            total += std::fabs(r.val[k]) * reach[static_cast<size_t>(r.ind[k])];
        }
        return integral(r.rhs, kRowLimit) && total < kRowLimit;
    };
    for (const LinRow &r : p.rows)
        if (!row_ok(r))
            return;
    for (const DistRow &d : p.dist)
        if (std::fabs(d.at) != 1.0 || !row_ok(d.rest))
            return;
    double total = std::fabs(p.objcon);
    for (size_t j = 0; j < p.n; ++j)
        total += std::fabs(p.c[j]) * reach[j];
    for (const auto &t : p.q)
        total += std::fabs(t.v) * reach[static_cast<size_t>(t.a)] * reach[static_cast<size_t>(t.b)];
    if (!(total < kObjLimit) || !integral(p.objcon, kCoefLimit))
        return;
    for (size_t j = 0; j < p.n; ++j)
        if (!integral(p.c[j], kCoefLimit))
            return;
    for (const auto &t : p.q)
        if (!integral(t.v, kCoefLimit))
            return;
    p.exact = true;
    p.objcon_i = static_cast<Exact>(p.objcon);
    for (double c : p.c)
        p.ci.push_back(static_cast<Exact>(c));
    for (const auto &t : p.q)
        p.qi.push_back(static_cast<Exact>(t.v));
}

} // namespace standin
