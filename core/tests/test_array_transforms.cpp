// Transforms, reductions and constraint arrays against the scalar interface.
#include "test_array_util.hpp"

using namespace zt;

namespace {

// Pairs an array transform with the scalar transform it must agree with on every element.
struct TransformCase {
    const char *name;
    void *(*array)(const void *);
    void *(*scalar)(const void *);
};

// For each shape and mix, each transform is applied element by element through the scalar call
// first. The array call must then either throw as a whole or match every element.
TEST(ArrayTransforms, EachElementMatchesTheScalarTransform) {
    const std::vector<TransformCase> cases = {
        {"sqr", zolvo_array_expr_sqr, zolvo_expr_sqr},
        {"simplify", zolvo_array_expr_simplify, zolvo_expr_simplify},
        {"simplify_as_binary", zolvo_array_expr_simplify_as_binary, zolvo_expr_simplify_as_binary},
        {"simplify_as_spin", zolvo_array_expr_simplify_as_spin, zolvo_expr_simplify_as_spin},
    };
    std::mt19937 rng(21);
    const auto vs = vars("tr", 4);
    int checked = 0;
    for (const Ext &s : shape_table())
        for (Mix mix : {Mix::Flat, Mix::Referenced, Mix::Kinds})
            for (const auto &c : cases) {
                A a = random_exprs(rng, s, vs, mix);
                const uint64_t n = total_of(s);
                std::vector<H> want;
                bool refused = false;
                // The loop stops at the first element the scalar call refuses. One refusal decides
                // the array's expected outcome.
                for (uint64_t i = 0; i < n && !refused; ++i) {
                    try {
                        want.push_back(H(c.scalar(elem(a, i))));
                    } catch (const std::exception &) {
                        refused = true;
                    }
                }
                const int64_t live0 = live();
                if (refused) { // the array is refused as its element is (a comparison read as spins)
                    EXPECT_ANY_THROW(c.array(a)) << c.name;
                    // A refused array transform must leave no new live handle.
                    EXPECT_EQ(live(), live0);
                    // A refused array counts all n of its elements as checked.
                    checked += static_cast<int>(n);
                    continue;
                }
                A r = exprarr(c.array(a));
                ASSERT_EQ(shape_of(r, Fam::Expr), s);
                for (uint64_t i = 0; i < n; ++i, ++checked)
                    ASSERT_TRUE(same_expr(elem(r, i).obj(), want[i].obj())) << c.name << " element " << i;
            }
    // The bound counts elements compared or refused, not arrays.
    EXPECT_GT(checked, 300);
}

// For each element of a flat {2,2} array, the reduced expression must have degree at most two.
// Minimised over its added variables, it must also reproduce the original on every assignment of
// the original variables.
TEST(ArrayTransforms, ReduceKeepsEveryMinimum) {
    std::mt19937 rng(4);
    const auto vs = vars("rd", 3);
    const Ext s = {2, 2};
    A a = random_exprs(rng, s, vs, Mix::Flat);
    A r = exprarr(zolvo_array_expr_reduce(a));
    for (uint64_t i = 0; i < 4; ++i) {
        const H orig = elem(a, i), red = elem(r, i);
        EXPECT_LE(zolvo_expr_max_degree(red), 2u);
        // The added variables are those in the reduced polynomial that are absent from the
        // original.
        std::vector<uint32_t> aux;
        for (uint32_t w : var_set(red.poly()))
            if (!var_set(orig.poly()).count(w))
                aux.push_back(w);
        for_all(vs, [&](const Assignment &x) {
            // The first flag makes the first evaluation the starting minimum, so best's initial
            // zero never counts as a value.
            energy_t best = 0;
            bool first = true;
            for_all(aux, [&](const Assignment &z) {
                Assignment xz = x;
                xz.insert(z.begin(), z.end());
                const energy_t v = eval(red.poly(), xz);
                if (first || v < best)
                    best = v;
                first = false;
            });
            // The minimum over the added variables must equal the original value, not merely bound
            // it.
            EXPECT_EQ(best, eval(orig.poly(), x));
        });
    }
}

TEST(ArrayTransforms, VectorSumsAddAlongEveryAxisInOrder) {
    std::mt19937 rng(6);
    const auto vs = vars("vs", 3);
    for (const Ext &s : shape_table()) {
        A e = random_exprs(rng, s, vs, Mix::Kinds);
        A v = named_vars("vv", s);
        // Axis -1 and axis s.size() bracket the valid range. Both families must throw out_of_range
        // for them.
        for (int32_t axis = -1; axis <= int32_t(s.size()); ++axis) {
            if (axis < 0 || axis >= int32_t(s.size())) {
                EXPECT_THROW(zolvo_array_expr_vector_sum(e, axis), std::out_of_range);
                EXPECT_THROW(zolvo_array_var_vector_sum(v, axis), std::out_of_range);
                continue;
            }
            A se = exprarr(zolvo_array_expr_vector_sum(e, axis));
            A sv = exprarr(zolvo_array_var_vector_sum(v, axis));
            // The output shape is the input with the summed axis removed. For example, {2,3}
            // summed on axis 1 gives {2}.
            Ext out = s;
            out.erase(out.begin() + axis);
            ASSERT_EQ(shape_of(se, Fam::Expr), out);
            ASSERT_EQ(shape_of(sv, Fam::Expr), out);
            const auto st = zolvo::core::Shape(s).strides();
            for (uint64_t q = 0; q < total_of(out); ++q) {
                // Source index of output q with coordinate j on the axis.
                uint64_t inner = 1;
                for (size_t d = axis + 1; d < s.size(); ++d)
                    inner *= s[d];
                // Each expected sum starts empty and adds the sources in increasing j, the order
                // the result is compared against.
                H we(zolvo_expr_create()), wv(zolvo_expr_create());
                for (uint64_t j = 0; j < s[axis]; ++j) {
                    const uint64_t src = (q / inner * s[axis] + j) * inner + q % inner;
                    zolvo_expr_iadd_expr(we, elem(e, src));
                    zolvo_expr_iadd_var(wv, zolvo_array_var_data(v)[src]);
                }
                (void)st;
                ASSERT_TRUE(same_expr(elem(se, q).obj(), we.obj())) << "axis " << axis << " output " << q;
                ASSERT_TRUE(same_expr(elem(sv, q).obj(), wv.obj()));
            }
        }
        // The whole-array sum of the variables must equal adding every variable in flat order.
        H total(zolvo_array_var_sum(v)), want(zolvo_expr_create());
        for (uint64_t k = 0; k < total_of(s); ++k)
            zolvo_expr_iadd_var(want, zolvo_array_var_data(v)[k]);
        EXPECT_TRUE(same_expr(total.obj(), want.obj()));
    }
}

// Minimum of the penalty over its own (slack) variables, for one assignment of the body's.
energy_t min_penalty(const Poly &pen, const std::vector<uint32_t> &body_vars, const Assignment &x) {
    // The slack variables are those in the penalty that are absent from the body.
    std::vector<uint32_t> slack;
    const auto bv = std::set<uint32_t>(body_vars.begin(), body_vars.end());
    for (uint32_t w : var_set(pen))
        if (!bv.count(w))
            slack.push_back(w);
    // The first flag makes the first evaluation the starting minimum, so best's initial zero never
    // counts as a value.
    energy_t best = 0;
    bool first = true;
    for_all(slack, [&](const Assignment &z) {
        Assignment xz = x;
        xz.insert(z.begin(), z.end());
        const energy_t v = eval(pen, xz);
        if (first || v < best)
            best = v;
        first = false;
    });
    return best;
}

struct CmpCase {
    const char *name;
    int lo_kind, hi_kind; // 0 none, 1 the integer, 2 the integer array
    // Takes the body array, the scalar bound k and the integer bound array. Each lambda ignores
    // whichever bound its case does not use.
    void *(*expr_call)(const void *a, int64_t k, const void *ints);
    // Null for the between cases, which have only an expression-array form. The test skips the
    // variable family for them.
    void *(*var_call)(const void *a, int64_t k, const void *ints);
};

// For each shape and case, bodies are compared against bounds drawn from -2..2. The stored lo and
// hi, the body, and the penalty minimised over slack variables are all checked against the scalar
// comparison on every body assignment.
TEST(ArrayComparisons, PenaltiesAreZeroExactlyOnTheFeasibleSet) {
    const std::vector<CmpCase> cases = {
        {"== k", 1, 1, [](const void *a, int64_t k, const void *) { return zolvo_array_expr_eq_int(a, In(k)); },
         [](const void *a, int64_t k, const void *) { return zolvo_array_var_eq_int(a, In(k)); }},
        {"<= k", 0, 1, [](const void *a, int64_t k, const void *) { return zolvo_array_expr_le_int(a, In(k)); },
         [](const void *a, int64_t k, const void *) { return zolvo_array_var_le_int(a, In(k)); }},
        {">= k", 1, 0, [](const void *a, int64_t k, const void *) { return zolvo_array_expr_ge_int(a, In(k)); },
         [](const void *a, int64_t k, const void *) { return zolvo_array_var_ge_int(a, In(k)); }},
        {"== ints", 2, 2, [](const void *a, int64_t, const void *b) { return zolvo_array_expr_eq_array_int(a, b); },
         [](const void *a, int64_t, const void *b) { return zolvo_array_var_eq_array_int(a, b); }},
        {"<= ints", 0, 2, [](const void *a, int64_t, const void *b) { return zolvo_array_expr_le_array_int(a, b); },
         [](const void *a, int64_t, const void *b) { return zolvo_array_var_le_array_int(a, b); }},
        {">= ints", 2, 0, [](const void *a, int64_t, const void *b) { return zolvo_array_expr_ge_array_int(a, b); },
         [](const void *a, int64_t, const void *b) { return zolvo_array_var_ge_array_int(a, b); }},
        {"between", 2, 2, [](const void *a, int64_t, const void *b) { return zolvo_array_expr_between_array_int(a, b, b); },
         nullptr},
        {"between lo", 2, 0, [](const void *a, int64_t, const void *b) { return zolvo_array_expr_between_array_int(a, b, nullptr); },
         nullptr},
        {"between hi", 0, 2, [](const void *a, int64_t, const void *b) { return zolvo_array_expr_between_array_int(a, nullptr, b); },
         nullptr},
        {"between none", 0, 0, [](const void *a, int64_t, const void *) { return zolvo_array_expr_between_array_int(a, nullptr, nullptr); },
         nullptr},
    };
    std::mt19937 rng(9);
    const auto vs = vars("cp", 3);
    // The shapes include a rank-0 array and an empty one. In the empty one n is 0, so only the
    // result's shape is checked.
    const std::vector<Ext> shapes = {{}, {0}, {3}, {2, 2}};
    for (const Ext &s : shapes)
        for (const auto &c : cases) {
            const uint64_t n = total_of(s);
            // Linear bodies with small coefficients keep the slack enumeration small.
            A e = exprarr(zolvo_array_expr_create_zero(s.data(), s.size()));
            for (uint64_t i = 0; i < n; ++i)
                zolvo_array_expr_set(e, i, random_expr(rng, vs, 3, 1, 2));
            A v = named_vars("cv", s);
            const int64_t k = std::uniform_int_distribution<int>(-2, 2)(rng);
            const std::vector<int64_t> bounds = random_ints(rng, n, -2, 2);
            A ints = ints_of(bounds, s);
            // fam 0 runs the expression call on e. fam 1 runs the variable call on v, but only
            // when that case has one.
            for (int fam = 0; fam < 2; ++fam) {
                if (fam == 1 && !c.var_call)
                    continue;
                const void *src = fam == 0 ? e.get() : v.get();
                A r = exprarr(fam == 0 ? c.expr_call(src, k, ints) : c.var_call(src, k, ints));
                ASSERT_EQ(shape_of(r, Fam::Expr), s);
                for (uint64_t i = 0; i < n; ++i) {
                    const H body = fam == 0 ? elem(e, i) : var(zolvo_array_var_data(v)[i]);
                    const H got = elem(r, i);
                    ASSERT_TRUE(zolvo::is_comparison_kind(zolvo_expr_attr(got))) << c.name;
                    // A missing bound is the scalar comparison's term sum.
                    const energy_t mn = zolvo::core::neg_sum(body.poly());
                    const energy_t mx = zolvo::core::pos_sum(body.poly());
                    // Kind 0 takes the body's own extreme, kind 1 takes k, and kind 2 takes
                    // bounds[i]. For example, "<= k" gets lo from neg_sum and hi = k.
                    auto bound = [&](int kind, const energy_t &dflt) {
                        return kind == 0 ? dflt : kind == 1 ? energy_t(k) : energy_t(bounds[i]);
                    };
                    const energy_t lo = bound(c.lo_kind, mn), hi = bound(c.hi_kind, mx);
                    const auto &item = got.obj().extra->items[0];
                    EXPECT_EQ(item.lo, lo);
                    EXPECT_EQ(item.hi, hi);
                    // The body is cloned out of the result element, or left null if the element
                    // has none, and must equal the body that went in.
                    EXPECT_TRUE(same_expr(H(zolvo_exprexprelem_get_body(got) ? zolvo_expr_clone(zolvo_exprexprelem_get_body(got)) : nullptr).obj(), body.obj()));
                    const std::set<uint32_t> bset = var_set(body.poly());
                    const std::vector<uint32_t> bvars(bset.begin(), bset.end());
                    // The element weighs what the scalar comparison weighs: the
                    // range penalty, and (e - k)^2 for an equality, k reachable or not.
                    const H scalar(zolvo_between(body, In(lo), In(hi)));
                    for_all(bvars, [&](const Assignment &xv) {
                        const energy_t val = eval(body.poly(), xv);
                        const energy_t pen = min_penalty(got.poly(), bvars, xv);
                        if (lo <= val && val <= hi)
                            EXPECT_EQ(pen, 0) << c.name << " feasible value " << int64_t(val);
                        else
                            EXPECT_GT(pen, 0) << c.name << " infeasible value " << int64_t(val);
                        EXPECT_EQ(pen, min_penalty(scalar.poly(), bvars, xv)) << c.name;
                        // For an equality, the penalty is the squared distance. With lo = hi = 1
                        // and a body value of 3, it is 4.
                        if (lo == hi)
                            EXPECT_EQ(pen, (val - lo) * (val - lo)) << c.name << " == " << int64_t(lo);
                    });
                }
            }
        }
    // A body of three elements against two integer bounds must be refused, in both families.
    const Ext s3 = {3}, s2 = {2};
    A a = exprarr(zolvo_array_expr_create_zero(s3.data(), 1));
    A b = ints_of({1, 2}, s2);
    const int64_t live0 = live();
    EXPECT_THROW(zolvo_array_expr_eq_array_int(a, b), std::invalid_argument);
    EXPECT_THROW(zolvo_array_var_le_array_int(named_vars("cw", s3), b), std::invalid_argument);
    EXPECT_EQ(live(), live0);
}

// A declared set or an abs term is no constraint body: its value holds none
// of its items, so the comparison would compare a constant.  Every
// comparison of an array refuses it and leaves nothing alive.
TEST(ArrayComparisons, ADeclaredElementIsNoBody) {
    const auto vs = vars("adb", 2);
    // pair is the two-variable sum v0 + v1, a valid body for element 0.
    H pair = var(vs[0]);
    zolvo_expr_iadd_var(pair, vs[1]);
    const std::vector<H> sets = {H(zolvo_cons_between(pair, In(1), In(1))), H(zolvo_abs_term(pair, 1))};
    A bounds = ints_of({1, 1}, {2});
    for (const H &set : sets) {
        // Element 0 is a valid body and element 1 is the declared set. The equal live count
        // therefore also shows that element 0's comparison was discarded.
        const std::vector<const void *> handles = {pair.get(), set.get()};
        const Ext s = {2};
        A arr = exprarr(zolvo_array_expr_create_data(handles.data(), s.data(), s.size()));
        const int64_t live0 = live();
        EXPECT_THROW(zolvo_array_expr_ge_int(arr, In(1)), std::runtime_error);
        EXPECT_THROW(zolvo_array_expr_le_int(arr, In(1)), std::runtime_error);
        EXPECT_THROW(zolvo_array_expr_eq_int(arr, In(1)), std::runtime_error);
        EXPECT_THROW(zolvo_array_expr_le_array_int(arr, bounds), std::runtime_error);
        EXPECT_EQ(live(), live0);
    }
}

TEST(IntArrays, OnehotRowsDecodeToTheirIndex) {
    struct Case {
        std::vector<int64_t> values;
        Ext shape;
        int32_t axis;
        std::vector<int64_t> want;
        Ext out;
    };
    // In {2,3} on axis 1, row 0 {0,1,0} decodes to 1. On axis 0, the columns (0,1), (1,0) and
    // (0,0) decode to 1, 0 and -1. Shape {2,0} gives two empty rows, each -1, and {0,4} gives an
    // empty output.
    const std::vector<Case> cases = {
        {{0, 1, 0, 1, 0, 0}, {2, 3}, 1, {1, 0}, {2}},
        {{0, 1, 0, 1, 0, 0}, {2, 3}, 0, {1, 0, -1}, {3}}, // column 2 has no 1
        {{1, 1, 0, 0}, {2, 2}, 1, {-1, -1}, {2}},        // two ones; none
        {{0, 2, 0}, {3}, 0, {-1}, {}},                    // not 0/1
        {{0, 0, 1}, {3}, 0, {2}, {}},
        {{}, {2, 0}, 1, {-1, -1}, {2}},
        {{}, {0, 4}, 1, {}, {0}},
    };
    for (const auto &c : cases) {
        A a = ints_of(c.values, c.shape);
        A r = intarr(zolvo_array_int_onehot_to_int(a, c.axis));
        ASSERT_EQ(shape_of(r, Fam::Int), c.out);
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(int_at(r, i), c.want[i]) << "case axis " << c.axis << " position " << i;
    }
    // A rank-1 array accepts only axis 0. Both 1 and -1 must be out_of_range.
    A a = ints_of({1, 0}, {2});
    EXPECT_THROW(zolvo_array_int_onehot_to_int(a, 1), std::out_of_range);
    EXPECT_THROW(zolvo_array_int_onehot_to_int(a, -1), std::out_of_range);
}

TEST(IntArrays, ElementwiseArithmeticMatchesPlainIntegers) {
    std::mt19937 rng(13);
    for (const Ext &s : shape_table()) {
        const uint64_t n = total_of(s);
        // Values in -50..50 keep every sum, difference and product within int64_t.
        const auto x = random_ints(rng, n, -50, 50), y = random_ints(rng, n, -50, 50);
        A a = ints_of(x, s), b = ints_of(y, s);
        A sum = intarr(zolvo_array_int_add_array_int(a, b));
        A dif = intarr(zolvo_array_int_sub_array_int(a, b));
        A pro = intarr(zolvo_array_int_mul_array_int(a, b));
        ASSERT_EQ(shape_of(pro, Fam::Int), s);
        for (uint64_t i = 0; i < n; ++i) {
            EXPECT_EQ(int_at(sum, i), x[i] + y[i]);
            EXPECT_EQ(int_at(dif, i), x[i] - y[i]);
            EXPECT_EQ(int_at(pro, i), x[i] * y[i]);
        }
    }
}

TEST(ArrayCreators, IntegerValuedArraysShareOneRange) {
    const Ext s = {2, 3};
    // Six elements of shape {2,3}, all with the range -3..9.
    A a = exprarr(zolvo_array_varint_create_uniform("iv", s.data(), 2, In(-3), In(9)));
    std::set<uint32_t> bits;
    for (uint64_t i = 0; i < 6; ++i) {
        const H e = elem(a, i);
        EXPECT_EQ(zolvo_expr_attr(e), 0);
        EXPECT_EQ(read([&](zolvo_int_out_t o) { zolvo_varintelem_min(e, o); }), -3);
        EXPECT_EQ(read([&](zolvo_int_out_t o) { zolvo_varintelem_max(e, o); }), 9);
        // Every bit variable id must be new across all six elements.
        for (uint64_t b = 0; b < zolvo_varintelem_var_count(e); ++b)
            EXPECT_TRUE(bits.insert(zolvo_varintelem_var(e, b)).second) << "bits are never shared";
        energy_t lo, hi;
        // The polynomial's own range must equal the declared -3..9.
        zolvo::core::value_range(e.poly(), lo, hi);
        EXPECT_EQ(lo, -3);
        EXPECT_EQ(hi, 9);
    }
    // Flat index 5 in {2,3} is row 1, column 2, so its first bit is named "iv[1][2]#0".
    EXPECT_STREQ(zolvo_var_str(zolvo_varintelem_var(elem(a, 5), 0)), "iv[1][2]#0");
    const int64_t live0 = live();
    // A lower bound above the upper bound is refused and leaves no handle.
    EXPECT_THROW(zolvo_array_varint_create_uniform("iv", s.data(), 2, In(2), In(1)), std::invalid_argument);
    EXPECT_EQ(live(), live0);
}

} // namespace
