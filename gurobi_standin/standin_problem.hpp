// The model as the exact search reads it (a minimisation): the integer
// columns' boxes, the rows over integer columns only, and the rows that push
// a continuous "distance" column up, held in one of three arithmetics:
//   double   any model; rows, pruning and improvements keep a relative
//            tolerance of 1e-6;
//   Wide     (128-bit) an integral model whose every sum the search forms
//            stays below 2^120 in magnitude;
//   Big      (arbitrary precision) every other integral model.
// Integral means every number of the model an integer-valued double and
// each continuous column bounded and met by its rows with coefficient +-1,
// which is every model the backend writes: a double of magnitude 2^53 or
// more is an integer, and its exact integer is what the search computes
// with, so in the last two arithmetics nothing is rounded or tolerated.
//
// Cost: build_problem, arithmetic_of and exact_problem are linear in the
// columns, the quadratic terms and the row nonzeros (exact_problem copies
// each number once); row_activity is linear in the row's nonzeros;
// row_holds and term_min are O(1) operations of the arithmetic.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "standin.hpp"

namespace standin {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTol = 1e-6;

using Wide = __int128;
// Expression templates off: an `auto` of big arithmetic is a value.
using Big = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<>,
                                          boost::multiprecision::et_off>;

template <class N> struct LinRowT {
    std::vector<int> ind;
    std::vector<N> val;
    char sense;
    N rhs;
};

// A row that pushes continuous column t up: at * t + rest (sense) rhs.
template <class N> struct DistRowT {
    int t;
    N at;
    LinRowT<N> rest;
};

// The model as the search reads it (minimisation).
template <class N> struct ProblemT {
    size_t n = 0;
    std::vector<char> integral; // per column: binary or integer
    std::vector<N> lo, hi, c;   // a continuous column's hi may be infinite (double only)
    struct Q {
        int a, b;
        N v;
    };
    std::vector<Q> q;
    N objcon = 0;
    std::vector<int> ints, conts;
    std::vector<LinRowT<N>> rows;
    std::vector<DistRowT<N>> dist;
    std::vector<std::vector<std::pair<int, N>>> col_rows; // column -> (row, coefficient)
};

using LinRow = LinRowT<double>;
using Problem = ProblemT<double>;

enum class Arithmetic { Double, Wide, Big };

// The search's view of the model in doubles; an empty text, or the reason
// the model is outside what the search solves.
std::string build_problem(const GRBmodel *m, Problem &p);
// The arithmetic the search of p uses (see the head of this file).
Arithmetic arithmetic_of(const Problem &p);

// The number types' few differences: exact conversion of an integral
// double, the way back for reports, and the slack a comparison allows.
template <class N> struct Num {
    static constexpr bool exact = !std::is_same_v<N, double>;

    static N of(double v) {
        if constexpr (!exact) {
            return v;
        } else if constexpr (std::is_same_v<N, Wide>) {
            return static_cast<Wide>(v);
        } else {
            // |v| = m * 2^e with a 53-bit integer m: exact whatever the size.
            int e = 0;
            const double frac = std::frexp(std::fabs(v), &e);
            Big r = static_cast<long long>(std::ldexp(frac, 53));
            e -= 53;
            if (e >= 0)
                r <<= e;
            else
                r >>= -e; // only zero bits go: v is an integer
            return v < 0 ? Big(-r) : r;
        }
    }

    static double to_double(const N &v) {
        if constexpr (std::is_same_v<N, Big>)
            return v.template convert_to<double>();
        else
            return static_cast<double>(v);
    }

    // What a comparison with ref may miss by: nothing in integers.
    static N slack(const N &ref) {
        if constexpr (exact)
            return N(0);
        else
            return kTol * std::max(1.0, std::fabs(ref));
    }
};

template <class N> ProblemT<N> exact_problem(const Problem &p);

template <class N> N row_activity(const LinRowT<N> &r, const std::vector<N> &x) {
    N s = 0;
    for (size_t k = 0; k < r.ind.size(); ++k)
        s += r.val[k] * x[static_cast<size_t>(r.ind[k])];
    return s;
}

template <class N> bool row_holds(char sense, const N &lhs, const N &rhs) {
    const N tol = Num<N>::slack(rhs);
    if (sense == '<')
        return lhs <= rhs + tol;
    if (sense == '>')
        return lhs >= rhs - tol;
    return lhs <= rhs + tol && lhs >= rhs - tol;
}

// Smallest value of v * a * b over the box (v * a^2 when a == b).
template <class N> N term_min(const N &v, const N &la, const N &ha, const N &lb, const N &hb, bool square) {
    if (square) {
        const N lo2 = (la <= 0 && ha >= 0) ? N(0) : std::min(N(la * la), N(ha * ha));
        const N hi2 = std::max(N(la * la), N(ha * ha));
        return v > 0 ? N(v * lo2) : N(v * hi2);
    }
    const N p[4] = {la * lb, la * hb, ha * lb, ha * hb};
    return v > 0 ? N(v * *std::min_element(p, p + 4)) : N(v * *std::max_element(p, p + 4));
}

} // namespace standin
