// The model's energy bound: what is refused when the model is made, what
// each native constraint counts, and the exact energy of a constraint whose
// body passes the energy type.
#include <gtest/gtest.h>

#include <limits>

#include "support_model.hpp"

using namespace zm;

namespace {

// The energy type's largest value; 2^200 in the arbitrary-precision build.
energy_t type_top() {
    energy_t top = 1;
    if constexpr (zolvo::core::kFixedWidth)
        top = std::numeric_limits<energy_t>::max();
    else
        top <<= 200;
    return top;
}

// Energies that could leave the build's energy type are refused when the
// model is made, never wrapped.
TEST(Model, OverflowRefusedAtCreation) {
#if ZOLVO_FIXED_WIDTH
    const auto v = vars("ovf", 3);
    const int64_t before = live();
#if ZOLVO_ENERGY_BITS == 32
    const energy_t big = std::numeric_limits<int32_t>::max() / 2;
    H e = term(big, {v[0]});
    zolvo_expr_iadd_raw_term(e, In(big), &v[1], 1);
    zolvo_expr_iadd_raw_term(e, In(big), &v[2], 1);
#else
    // Products of wide integer variables exceed 128 bits.
    const energy_t edge = energy_t(1) << 62;
    const uint32_t i = zolvo_new_int_var("ovf_i", In(-edge), In(edge));
    const uint32_t j = zolvo_new_int_var("ovf_j", In(-edge), In(edge));
    H e = term(7, {i, j});
    if (ZOLVO_MAXDEG != 2)
        e = term(7, {i, j, i});
    else
        zolvo_expr_imul_int(e, In(energy_t(1) << 40));
#endif
    const int64_t with_expr = live();
    EXPECT_THROW(zolvo_model_create(e), std::overflow_error);
    EXPECT_THROW(zolvo_sol_create_from_expr(e), std::overflow_error);
    EXPECT_EQ(live(), with_expr);
    (void)before;
#else
    GTEST_SKIP() << "arbitrary precision build";
#endif
}

// A native constraint enters the energy bound at its largest penalty:
// |weight| times the largest distance, to the power of its exponent, from a
// value of its body's range to what it allows.  The bodies sit far from 0
// (half the energy type), so a bound from the body's magnitude would not fit.
TEST(Model, ConstraintCountsAtItsLargestPenalty) {
    const energy_t shift = type_top() / 2;
    const auto b = vars("lp", 3);
    const uint32_t n = int_var("lp_n", 0, 20);
    using Ranges = std::vector<std::pair<int, int>>; // offsets from the shift
    struct Case {
        const char *name;
        bool wide;            // body shift + n (0..20) rather than shift + b0 + b1 + b2 (0..3)
        int lo, hi;           // the range, when `allowed` is empty
        Ranges allowed;
        int weight, exponent; // exponent 1: an abs/relu item
        int distance;         // the largest one
    };
    const std::vector<Case> cases = {
        {"range inside the body's", false, 1, 2, {}, 5, 2, 1},
        {"range as a penalty item", false, 1, 2, {}, 5, 1, 1},
        {"negative weight counts at its magnitude", false, 1, 2, {}, -5, 2, 1},
        {"range below the body's", false, -10, -10, {}, 5, 2, 13},
        {"reversed range", false, 2, 1, {}, 5, 2, 2},
        {"allowed ends, the gap's middle inside", false, 0, 0, {{0, 0}, {3, 3}}, 5, 2, 1},
        {"allowed around, the gap's middle inside", false, 0, 0, {{-1, -1}, {4, 4}}, 5, 2, 2},
        {"gap middle exactly at the body's value", false, 0, 0, {{-100, -100}, {100, 100}}, 5, 2, 100},
        {"gap middle below the body's range", false, 0, 0, {{-100, -100}, {3, 3}}, 5, 2, 3},
        {"widest gap inside, narrower beside", true, 0, 0, {{0, 2}, {9, 9}, {12, 20}}, 5, 2, 3},
        {"overlapping unsorted ranges, end beyond", true, 0, 0, {{5, 8}, {0, 6}, {12, 14}}, 5, 2, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zolvo::core::ModelSource src;
        zolvo::core::NativeConsSource con;
        con.body.constant = shift;
        if (c.wide) {
            con.body.push(coeff_t(1), &n, 1);
        } else {
            for (uint32_t w : b)
                con.body.push(coeff_t(1), &w, 1);
        }
        con.lo = shift + c.lo;
        con.hi = shift + c.hi;
        for (const auto &[l, h] : c.allowed)
            con.allowed.emplace_back(shift + l, shift + h);
        con.weight = c.weight;
        con.is_penalty = c.exponent == 1;
        con.shape = c.exponent;
        src.cons.push_back(std::move(con));
        const auto image = zolvo::core::compile_model(src);
        const int d = c.distance;
        EXPECT_EQ(image->bound, zolvo::core::big_t(std::abs(c.weight) * (c.exponent == 1 ? d : d * d)));
    }
}

// A body may pass the energy type where its penalty does not: the energy of
// an assignment then works the body out exactly.
TEST(Model, EnergyOfABodyPastTheEnergyType) {
#if ZOLVO_FIXED_WIDTH
    const energy_t top = std::numeric_limits<energy_t>::max();
    // 1 <= 2*n <= top - 1 with weight 3, n = top/2 + 1 making the body top + 1.
    zolvo::core::ModelImage m;
    auto con = std::make_unique<zolvo::core::ModelImage::Cons>();
    con->t_coef = {coeff_t(2)};
    con->t_ids = {kIntBit};
    con->t_off = {0, 1};
    con->lo = 1;
    con->hi = top - 1;
    con->weight = 3;
    m.cons.push_back(std::move(con));
    EXPECT_EQ(m.energy({}, {top / 2 + 1}), energy_t(3 * 2 * 2));
    EXPECT_EQ(m.energy({}, {energy_t(0)}), energy_t(3));
#else
    GTEST_SKIP() << "arbitrary precision build";
#endif
}

// A body whose values pass the energy type counts at its largest penalty
// too: edge + 2*b with edge one step inside the type's end takes a value
// past it, and each constraint keeps the largest distance at 1.  The energy
// of each assignment is worked out exactly.
TEST(Model, BodyPastTheEnergyTypeCountsAtItsLargestPenalty) {
    const energy_t top = type_top();
    const auto b = vars("pt", 1);
    using Ranges = std::vector<std::pair<int, int>>; // steps from the edge, towards the body's far value
    struct Case {
        const char *name;
        int direction;        // +1: edge = top - 1, body edge + 2b; -1: edge = -top, body edge - 2b
        int lo, hi;           // the range, when `allowed` is empty
        Ranges allowed;       // plus the type's far end, when not empty
        int weight, exponent; // exponent 1: an abs/relu item
        int energy0, energy1; // at b = 0 and b = 1
    };
    const std::vector<Case> cases = {
        {"range at the type's top", 1, 0, 1, {}, 5, 2, 0, 5},
        {"range at the type's bottom", -1, 0, 1, {}, 5, 2, 0, 5},
        {"penalty item", 1, 0, 1, {}, 3, 1, 0, 3},
        {"allowed: beside the body and the far end", 1, 0, 0, {{1, 1}}, 5, 2, 5, 5},
        {"allowed at the bottom", -1, 0, 0, {{1, 1}}, 5, 2, 5, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const energy_t edge = c.direction > 0 ? top - 1 : -top;
        auto at = [&](int steps) { return c.direction > 0 ? edge + steps : edge - steps; };
        zolvo::core::ModelSource src;
        zolvo::core::NativeConsSource con;
        con.body.constant = edge;
        con.body.push(coeff_t(2 * c.direction), &b[0], 1);
        con.lo = std::min(at(c.lo), at(c.hi));
        con.hi = std::max(at(c.lo), at(c.hi));
        if (!c.allowed.empty()) {
            con.allowed.emplace_back(c.direction > 0 ? -top : top - 1, c.direction > 0 ? -top : top - 1);
            for (const auto &[l, h] : c.allowed)
                con.allowed.emplace_back(std::min(at(l), at(h)), std::max(at(l), at(h)));
        }
        con.weight = c.weight;
        con.is_penalty = c.exponent == 1;
        con.shape = c.exponent;
        src.cons.push_back(std::move(con));
        const auto image = zolvo::core::compile_model(src);
        EXPECT_EQ(image->bound, zolvo::core::big_t(c.weight));
        EXPECT_EQ(image->energy({0}, {}), energy_t(c.energy0));
        EXPECT_EQ(image->energy({1}, {}), energy_t(c.energy1));
    }
}

} // namespace
