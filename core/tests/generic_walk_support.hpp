// What the tests of the generic walk share: a fixture that checks no handle
// leaked, a model with wide constraints beside narrow ones, and the walk's
// context on a model.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "search/search_params.hpp"
#include "search/tabu_generic.hpp"
#include "support_model.hpp"

namespace generic_walk {

using namespace zm;
namespace core = zolvo::core;
namespace ez = zolvo::core::easy;

class GenericWalk : public HandlesReleased {};

// Wide constraints (more members than tuning::kWideMembers) beside narrow
// ones: a linear range over x40..x159 with three coefficients, an allowed
// list over x0..x59 with negated literals, products and an integer, an abs
// over x100..x159 and an integer.  x0..x39 are grouped under the list,
// x60..x99 under the range; x40..x59 and x100..x159 (in two wide ones) and
// the integers are repriced.
inline H wide_model(std::mt19937 &rng, const std::string &tag) {
    const auto v = vars(tag + "x", 160);
    const uint32_t i0 = int_var(tag + "i0", -3, 4), i1 = int_var(tag + "i1", 0, 6);
    std::uniform_int_distribution<int> cf(-5, 5), small(1, 3);
    H e = random_expr(rng, v, 200, std::min(2, random_deg()), 9);
    auto add = [&](H &to, int c, std::vector<uint32_t> w) {
        zolvo_expr_iadd_raw_term(to, In(c), w.data(), static_cast<uint32_t>(w.size()));
    };
    add(e, cf(rng), {i0});
    add(e, 1, {i1, i1});
    auto weigh = [&](H con, int w) {
        zolvo_expr_imul_int(con, In(w));
        zolvo_expr_iadd_expr(e, con);
    };
    H a = num(0);
    for (int k = 40; k < 160; ++k)
        add(a, small(rng), {v[k]});
    weigh(H(zolvo_cons_between(a, In(80), In(110))), 3);
    H b = num(cf(rng));
    for (int k = 0; k < 60; ++k)
        add(b, k % 7 == 3 ? -small(rng) : small(rng), {v[k] | (k % 5 == 0 ? kNegBit : 0)});
    add(b, 2, {v[3], v[17]});
    add(b, -1, {v[8] | kNegBit, v[45]});
    add(b, 1, {i0, v[11]});
    weigh(H(zolvo_cons_mark(allowed_set(b, {{20, 24}, {30, 31}}))), 2);
    H c = num(-30);
    for (int k = 100; k < 160; ++k)
        add(c, small(rng), {v[k]});
    add(c, 2, {i1});
    H t(zolvo_abs_term(c, 1 + static_cast<int>(rng() % 2)));
    zolvo_expr_iadd_expr(e, t);
    for (int k = 0; k + 5 <= 160; k += 23) {
        H nb = num(0);
        for (int q = k; q < k + 5; ++q)
            add(nb, small(rng), {v[q]});
        weigh(H(zolvo_cons_between(nb, In(2), In(5))), 4);
    }
    return e;
}

template <class T> struct Walker {
    core::ModelPtr mi;
    core::SearchParams params;
    ez::Zobrist zob;
    ez::Context cx;
    core::GenericForm<T> form;
    ez::GenericLinks links;
    ez::TabuShape shape;
    explicit Walker(void *model)
        : mi(core::model_ptr_of(model, "test")), zob(mi->var_count()),
          cx{mi.get(), &params, core::Clock::now(), &zob, nullptr}, form(*mi), links(form), shape(ez::generic_shape<T>(links)) {}
    energy_t energy(const std::vector<uint8_t> &x, const std::vector<T> &iv) const {
        std::vector<energy_t> ints;
        for (const auto &v : iv)
            ints.push_back(core::from_kernel<T>(v));
        return mi->energy(x, ints);
    }
};

} // namespace generic_walk
