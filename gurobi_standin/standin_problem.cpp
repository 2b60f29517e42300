// Reading a model for the exact search: its view of the columns and rows,
// whether it can be searched in integers without any tolerance, and that
// view in integers.
#include "standin_problem.hpp"

namespace standin {

namespace {

bool integral(double v) { return std::isfinite(v) && v == std::floor(v); }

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

// Whether the model is integral (see standin_problem.hpp) and, if so,
// whether 128-bit integers hold every number its search forms: each bound,
// and the objective's and each row's largest magnitude over the box, below
// 2^120 (the doubles that estimate them are off by far less than the 2^7
// to spare).
Arithmetic arithmetic_of(const Problem &p) {
    constexpr double kWideLimit = 0x1p120;
    std::vector<double> reach(p.n);
    bool wide = true;
    for (size_t j = 0; j < p.n; ++j) {
        if (!integral(p.lo[j]) || !integral(p.hi[j]) || !integral(p.c[j]))
            return Arithmetic::Double;
        reach[j] = std::max(std::fabs(p.lo[j]), std::fabs(p.hi[j]));
        wide = wide && reach[j] < kWideLimit;
    }
    auto row_fits = [&](const LinRow &r) {
        double total = std::fabs(r.rhs);
        for (size_t k = 0; k < r.ind.size(); ++k) {
            if (!integral(r.val[k]))
                return false;
            total += std::fabs(r.val[k]) * reach[static_cast<size_t>(r.ind[k])];
        }
        wide = wide && total < kWideLimit;
        return integral(r.rhs);
    };
    for (const LinRow &r : p.rows)
        if (!row_fits(r))
            return Arithmetic::Double;
    for (const auto &d : p.dist)
        if (std::fabs(d.at) != 1.0 || !row_fits(d.rest))
            return Arithmetic::Double;
    if (!integral(p.objcon))
        return Arithmetic::Double;
    double total = std::fabs(p.objcon);
    for (size_t j = 0; j < p.n; ++j)
        total += std::fabs(p.c[j]) * reach[j];
    for (const auto &t : p.q) {
        if (!integral(t.v))
            return Arithmetic::Double;
        total += std::fabs(t.v) * reach[static_cast<size_t>(t.a)] * reach[static_cast<size_t>(t.b)];
    }
    return wide && total < kWideLimit ? Arithmetic::Wide : Arithmetic::Big;
}

template <class N> ProblemT<N> exact_problem(const Problem &p) {
    auto of = [](double v) { return Num<N>::of(v); };
    auto row = [&](const LinRow &r) {
        LinRowT<N> out{r.ind, {}, r.sense, of(r.rhs)};
        for (double v : r.val)
            out.val.push_back(of(v));
        return out;
    };
    ProblemT<N> e;
    e.n = p.n;
    e.integral = p.integral;
    for (size_t j = 0; j < p.n; ++j) {
        e.lo.push_back(of(p.lo[j]));
        e.hi.push_back(of(p.hi[j]));
        e.c.push_back(of(p.c[j]));
    }
    for (const auto &t : p.q)
        e.q.push_back({t.a, t.b, of(t.v)});
    e.objcon = of(p.objcon);
    e.ints = p.ints;
    e.conts = p.conts;
    for (const LinRow &r : p.rows)
        e.rows.push_back(row(r));
    for (const auto &d : p.dist)
        e.dist.push_back({d.t, of(d.at), row(d.rest)});
    e.col_rows.resize(p.n);
    for (size_t j = 0; j < p.n; ++j)
        for (const auto &[r, a] : p.col_rows[j])
            e.col_rows[j].push_back({r, of(a)});
    return e;
}

template ProblemT<Wide> exact_problem<Wide>(const Problem &);
template ProblemT<Big> exact_problem<Big>(const Problem &);

} // namespace standin
