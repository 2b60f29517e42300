// The model as the exact search reads it (a minimisation): the integer
// columns' boxes, the rows over integer columns only, and the rows that push
// a continuous "distance" column up; on an integral model (mark_exact) also
// the objective in 128-bit integers.  The row tests and the smallest values
// of a quadratic term over a box are the node work's arithmetic.
//
// Cost: build_problem and mark_exact are linear in the columns, the
// quadratic terms and the row nonzeros; row_activity is linear in the row's
// nonzeros; row_holds, exact_term_min and term_min are O(1).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "standin.hpp"

namespace standin {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTol = 1e-6;
using Exact = __int128;

struct LinRow {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
};

// A row that pushes continuous column t up: val_t * t + rest (sense) rhs.
struct DistRow {
    int t;
    double at;
    LinRow rest;
};

// The model as the search reads it (minimisation).
struct Problem {
    size_t n = 0;
    std::vector<char> integral;
    std::vector<double> lo, hi, c;
    struct Q {
        int a, b;
        double v;
    };
    std::vector<Q> q;
    double objcon = 0.0;
    std::vector<int> ints, conts;
    std::vector<LinRow> rows;
    std::vector<DistRow> dist;
    std::vector<std::vector<std::pair<int, double>>> col_rows; // column -> (row, coefficient)
    // Integral models (see mark_exact): objectives in 128-bit integers, rows
    // and bounds compared without tolerance.
    bool exact = false;
    std::vector<Exact> ci;
    std::vector<Exact> qi;
    Exact objcon_i = 0;
};

inline double row_activity(const LinRow &r, const std::vector<double> &x) {
    double s = 0.0;
    for (size_t k = 0; k < r.ind.size(); ++k)
        s += r.val[k] * x[static_cast<size_t>(r.ind[k])];
    return s;
}

inline bool row_holds(char sense, double lhs, double rhs, bool exact) {
    const double tol = exact ? 0.0 : kTol * std::max(1.0, std::fabs(rhs));
    if (sense == '<')
        return lhs <= rhs + tol;
    if (sense == '>')
        return lhs >= rhs - tol;
    return std::fabs(lhs - rhs) <= tol;
}

// The search's view of the model; an empty text, or the reason the model is
// outside what the search solves exactly.
std::string build_problem(const GRBmodel *m, Problem &p);
// Marks an integral model exact and fills in its integer objective.
void mark_exact(Problem &p);

inline Exact exact_term_min(Exact v, Exact la, Exact ha, Exact lb, Exact hb, bool square) {
    if (square) {
        const Exact lo2 = (la <= 0 && ha >= 0) ? 0 : std::min(la * la, ha * ha);
        return v > 0 ? v * lo2 : v * std::max(la * la, ha * ha);
    }
    const Exact p[4] = {la * lb, la * hb, ha * lb, ha * hb};
    return v > 0 ? v * *std::min_element(p, p + 4) : v * *std::max_element(p, p + 4);
}

// Smallest value of v * a * b over the box (v * a^2 when a == b).
inline double term_min(double v, double la, double ha, double lb, double hb, bool square) {
    if (square) {
        const double lo2 = (la <= 0 && ha >= 0) ? 0.0 : std::min(la * la, ha * ha);
        const double hi2 = std::max(la * la, ha * ha);
        return v > 0 ? v * lo2 : v * hi2;
    }
    const double p[4] = {la * lb, la * hb, ha * lb, ha * hb};
    return v > 0 ? v * *std::min_element(p, p + 4) : v * *std::max_element(p, p + 4);
}

} // namespace standin
