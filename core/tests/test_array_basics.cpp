// Array shapes, creation, element access and the handles' life cycle.
#include "test_array_util.hpp"

using namespace zt;

namespace {

// Records the count of live objects before each test and expects the same count after it, so any
// handle left unreleased fails the test.
class ArrayBasics : public ::testing::Test {
protected:
    void SetUp() override { live0 = live(); }
    void TearDown() override { EXPECT_EQ(live(), live0) << "a handle leaked"; }
    int64_t live0 = 0;
};

// For every shape in the table, arrays of all three families report that shape back, and the
// expression store holds exactly the element count. Axis queries at the rank itself or at -1 throw
// out_of_range.
TEST_F(ArrayBasics, ShapesRoundTripInEveryFamily) {
    for (const Ext &s : shape_table()) {
        const uint64_t n = total_of(s);
        A v = named_vars("s", s);
        A i = ints_of(std::vector<int64_t>(n, 7), s);
        A e = exprarr(zolvo_array_expr_create_zero(s.data(), s.size()));
        EXPECT_EQ(shape_of(v, Fam::Var), s);
        EXPECT_EQ(shape_of(i, Fam::Int), s);
        EXPECT_EQ(shape_of(e, Fam::Expr), s);
        EXPECT_EQ(zolvo::core::as_expr_array(e.get()).size(), n);
        EXPECT_THROW(zolvo_array_var_shape_at(v, int32_t(s.size())), std::out_of_range);
        EXPECT_THROW(zolvo_array_expr_shape_at(e, -1), std::out_of_range);
    }
}

TEST_F(ArrayBasics, OversizedShapesAreRefusedBeforeAllocating) {
    // Each extent fits in 64 bits, but their product, 2^33 * 2^33 = 2^66, does not.
    const Ext huge = {uint64_t(1) << 33, uint64_t(1) << 33};
    // The leading zero makes the element count zero, yet the stride of the first axis would be
    // 2^40 * 2^40 = 2^80.
    const Ext huge_with_zero = {0, uint64_t(1) << 40, uint64_t(1) << 40};
    EXPECT_THROW(zolvo_array_expr_create_zero(huge.data(), 2), std::overflow_error);
    EXPECT_THROW(zolvo_array_var_create_named("h", huge.data(), 2), std::overflow_error);
    EXPECT_THROW(zolvo_array_int_create_data(nullptr, huge.data(), 2), std::overflow_error);
    // Zero elements, but the strides of the other axes would overflow.
    EXPECT_THROW(zolvo_array_expr_create_zero(huge_with_zero.data(), 3), std::overflow_error);
    // 2^31 elements fit in 64 bits, but a variable array of that length is refused with
    // length_error instead of overflow_error.
    const Ext many = {uint64_t(1) << 31};
    EXPECT_THROW(zolvo_array_var_create_named("m", many.data(), 1), std::length_error);
    // A null extent pointer with rank 2, and null data for two variables, are both refused as
    // invalid arguments.
    EXPECT_THROW(zolvo_array_expr_create_zero(nullptr, 2), std::invalid_argument);
    const Ext two = {2};
    EXPECT_THROW(zolvo_array_var_create_data(nullptr, two.data(), 1), std::invalid_argument);
}

TEST_F(ArrayBasics, WrongFamilyHandlesAreRefused) {
    const Ext s = {2};
    A v = named_vars("w", s);
    A e = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    // Only the conditional guards against a null array handle here; the element itself is not used
    // in the checks below.
    H x = var(v.get() ? zolvo_array_var_data(v)[0] : 0);
    // Each query receives a handle of the wrong family, or a null one, and must refuse it.
    EXPECT_THROW(zolvo_array_expr_ndim(v), std::invalid_argument);
    EXPECT_THROW(zolvo_array_var_ndim(e), std::invalid_argument);
    EXPECT_THROW(zolvo_array_int_ndim(e), std::invalid_argument);
    EXPECT_THROW(zolvo_array_expr_ndim(nullptr), std::invalid_argument);
    EXPECT_THROW(zolvo_array_expr_add_array_expr(e, v), std::invalid_argument);
}

// Expression handles are checked like every other family: a null handle or
// a handle of another kind is refused wherever an expression is read (also
// as an element of a new array), and every release function leaves it alone.
TEST_F(ArrayBasics, ForeignHandlesAreRefusedAndNeverReleased) {
    const Ext s = {2};
    A v = named_vars("fx", s);
    A e = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    H x = var(zolvo_array_var_data(v)[0]);
    // Each function reads p as an expression in a different way: as text, as a clone, as the
    // operand of an in-place add, as the operand of an array add, and as an element of a new
    // array.
    const std::vector<std::function<void(void *)>> uses = {
        [](void *p) { zolvo_expr_str(p); },
        [](void *p) { zolvo_expr_destroy(zolvo_expr_clone(p)); },
        [&](void *p) { zolvo_expr_iadd_expr(x, p); },
        [&](void *p) { zolvo_array_expr_destroy(zolvo_array_expr_add_expr(e, p)); },
        [](void *p) {
            const void *one[1] = {p};
            const Ext n = {1};
            zolvo_array_expr_destroy(zolvo_array_expr_create_data(one, n.data(), 1));
        },
    };
    // After every use throws, zolvo_expr_destroy is given the same foreign handle; the shape
    // checks below show that both arrays survived it.
    for (void *p : {static_cast<void *>(nullptr), v.get(), e.get()}) {
        for (size_t k = 0; k < uses.size(); ++k)
            EXPECT_THROW(uses[k](p), std::invalid_argument) << "use " << k;
        zolvo_expr_destroy(p);
    }
    // Every array release function receives handles of other families. Each handle's own release
    // function is skipped, because that call would really free it.
    for (void *p : {static_cast<void *>(nullptr), x.get(), v.get(), e.get()}) {
        if (p != v.get())
            zolvo_array_var_destroy(p);
        if (p != e.get()) {
            zolvo_array_expr_destroy(p);
            zolvo_array_term_destroy(p);
        }
        zolvo_array_int_destroy(p);
    }
    // After every refused release, both arrays still keep their shapes and the scalar expression
    // still prints its variable name.
    EXPECT_EQ(shape_of(v, Fam::Var), s);
    EXPECT_EQ(shape_of(e, Fam::Expr), s);
    EXPECT_EQ(x.str(), "fx[0]");
}

// Identifiers of a named array are consecutive, and names follow row-major order: flat index 5 of
// a 2x3 array is [1][2]. An empty shape has one element, named without brackets.
TEST_F(ArrayBasics, NamedVariablesAreConsecutiveRowMajor) {
    const Ext s = {2, 3};
    A v = named_vars("x", s);
    const uint32_t *d = zolvo_array_var_data(v);
    for (uint64_t k = 1; k < 6; ++k)
        EXPECT_EQ(d[k], d[0] + k);
    EXPECT_STREQ(zolvo_var_str(d[0]), "x[0][0]");
    EXPECT_STREQ(zolvo_var_str(d[5]), "x[1][2]");
    A z = named_vars("z", {});
    EXPECT_STREQ(zolvo_var_str(zolvo_array_var_data(z)[0]), "z");
    // Inverting sets the negation bit on each identifier and keeps the shape.
    A inv = vararr(zolvo_array_var_invert(v));
    for (uint64_t k = 0; k < 6; ++k)
        EXPECT_EQ(zolvo_array_var_data(inv)[k], d[k] | zolvo::core::kNegBit);
    EXPECT_EQ(shape_of(inv, Fam::Var), s);
}

// The identifiers are copied at creation, so overwriting the caller's vector afterwards leaves
// element 0 at 5. An identifier with the integer bit is refused in a variable array.
TEST_F(ArrayBasics, VariableDataIsCopiedAndChecked) {
    std::vector<uint32_t> ids = {5, 3 | zolvo::core::kNegBit, 9};
    const Ext s = {3};
    A v = vararr(zolvo_array_var_create_data(ids.data(), s.data(), 1));
    ids[0] = 77;
    EXPECT_EQ(zolvo_array_var_data(v)[0], 5u);
    const uint32_t bad[1] = {zolvo::core::kIntBit | 1};
    const Ext one = {1};
    EXPECT_THROW(zolvo_array_var_create_data(bad, one.data(), 1), std::invalid_argument);
}

struct ConcatCase {
    Ext first, second;
    int32_t axis;
    Ext joined; // empty: refused
};

TEST_F(ArrayBasics, ConcatJoinsAlongTheAxisInEveryFamily) {
    // The first six cases join, including axes of length zero. In the next five, the extent off
    // the axis differs (2 vs 3), the ranks differ, the axis equals the rank, the axis is negative,
    // or both shapes are rank 0 so no axis exists.
    const std::vector<ConcatCase> cases = {
        {{2}, {3}, 0, {5}},          {{2, 3}, {4, 3}, 0, {6, 3}}, {{2, 3}, {2, 4}, 1, {2, 7}},
        {{2, 0}, {2, 3}, 1, {2, 3}}, {{0, 3}, {0, 3}, 0, {0, 3}}, {{2, 2, 2}, {2, 1, 2}, 1, {2, 3, 2}},
        {{2, 3}, {3, 3}, 1, {}},     {{2}, {2, 1}, 0, {}},        {{2}, {2}, 1, {}},
        {{2}, {2}, -1, {}},          {{}, {}, 0, {}},
    };
    for (const auto &c : cases) {
        A va = named_vars("ca", c.first), vb = named_vars("cb", c.second);
        A ea = exprarr(zolvo_array_expr_create_zero(c.first.data(), c.first.size()));
        A eb = exprarr(zolvo_array_expr_create_zero(c.second.data(), c.second.size()));
        // Adding the variables to the zero arrays makes each expression element equal to its
        // variable, so that element can be checked against var(want).
        zolvo_array_expr_add_eq_array_var(ea, va);
        zolvo_array_expr_add_eq_array_var(eb, vb);
        if (c.joined.empty()) {
            // When the ranks agree, the only failure left in these cases is an axis outside
            // 0..rank-1, reported as out_of_range. Differing ranks, or a mismatch in another
            // extent, are reported as invalid_argument.
            const bool rank_or_axis = c.first.size() != c.second.size() || c.axis < 0 || uint64_t(c.axis) >= c.first.size();
            if (rank_or_axis && c.first.size() == c.second.size()) {
                EXPECT_THROW(zolvo_array_var_concat(va, vb, c.axis), std::out_of_range);
                EXPECT_THROW(zolvo_array_expr_concat(ea, eb, c.axis), std::out_of_range);
            } else {
                EXPECT_THROW(zolvo_array_var_concat(va, vb, c.axis), std::invalid_argument);
                EXPECT_THROW(zolvo_array_expr_concat(ea, eb, c.axis), std::invalid_argument);
            }
            continue;
        }
        A vj = vararr(zolvo_array_var_concat(va, vb, c.axis));
        A ej = exprarr(zolvo_array_expr_concat(ea, eb, c.axis));
        ASSERT_EQ(shape_of(vj, Fam::Var), c.joined);
        ASSERT_EQ(shape_of(ej, Fam::Expr), c.joined);
        // Reference: position p of the result comes from a or b by its axis coordinate.
        const uint64_t n = total_of(c.joined);
        const auto st = zolvo::core::Shape(c.joined).strides();
        const auto sa = zolvo::core::Shape(c.first).strides(), sb = zolvo::core::Shape(c.second).strides();
        for (uint64_t p = 0; p < n; ++p) {
            uint64_t ia = 0, ib = 0;
            const uint64_t ax = uint64_t(c.axis);
            // The coordinates of p are recovered through the strides of the result. For joined
            // {2,7}, first {2,3} and axis 1, p = 5 is (0,5); since 5 >= 3 it comes from b at
            // (0,2), and with b's strides {4,1} that is ib = 2.
            const bool from_a = (p / st[ax]) % c.joined[ax] < c.first[ax];
            for (size_t d = 0; d < c.joined.size(); ++d) {
                uint64_t x = (p / st[d]) % c.joined[d];
                if (d == ax && !from_a)
                    x -= c.first[ax];
                ia += x * sa[d];
                ib += x * sb[d];
            }
            const uint32_t want = from_a ? zolvo_array_var_data(va)[ia] : zolvo_array_var_data(vb)[ib];
            EXPECT_EQ(zolvo_array_var_data(vj)[p], want);
            EXPECT_TRUE(same_expr(elem(ej, p).obj(), var(want).obj()));
        }
    }
}

// Values are read and written by flat index and printed row-major with nested braces. A get or set
// at index 6 throws and leaves the stored values unchanged.
TEST_F(ArrayBasics, IntegerArraysStoreReadAndPrint) {
    A a = ints_of({1, -2, 3, 4, 5, -6}, {2, 3});
    EXPECT_EQ(int_at(a, 1), -2);
    zolvo_array_int_set(a, 1, In(20));
    EXPECT_EQ(int_at(a, 1), 20);
    EXPECT_STREQ(zolvo_array_int_str(a), "{{1,20,3},{4,5,-6}}");
    EXPECT_THROW(zolvo_array_int_get(a, 6, Out().ptr()), std::out_of_range);
    EXPECT_THROW(zolvo_array_int_set(a, 6, In(1)), std::out_of_range);
    EXPECT_EQ(int_at(a, 1), 20);
    A z = ints_of({9}, {});
    EXPECT_STREQ(zolvo_array_int_str(z), "9");
    // A {2,0} array prints its two empty rows, while {0,3} has no rows and prints one empty pair
    // of braces.
    A e = ints_of({}, {2, 0});
    EXPECT_STREQ(zolvo_array_int_str(e), "{{},{}}");
    A e2 = ints_of({}, {0, 3});
    EXPECT_STREQ(zolvo_array_int_str(e2), "{}");
}

// The text holds one pair of braces per axis, however many axes there are.
TEST_F(ArrayBasics, IntegerTextOfAnyRank) {
    // 200000 axes of extent 1 hold one value, so the expected text is 200000 opening braces, -7
    // and 200000 closing braces.
    const size_t rank = 200000;
    A a = ints_of({-7}, Ext(rank, 1));
    EXPECT_EQ(std::string(zolvo_array_int_str(a)), std::string(rank, '{') + "-7" + std::string(rank, '}'));
    // Five axes give five nesting levels, even where an axis has extent 1.
    A b = ints_of({1, 2, 3, 4}, {1, 2, 1, 2, 1});
    EXPECT_STREQ(zolvo_array_int_str(b), "{{{{{1},{2}}},{{{3},{4}}}}}");
}

TEST_F(ArrayBasics, ExpressionElementsReadWriteAndReference) {
    const auto vs = vars("e", 3);
    const Ext s = {2, 2};
    A a = exprarr(zolvo_array_expr_create_zero(s.data(), 2));
    H x = term(3, {vs[0], vs[1]}, 2);
    // Setting an element stores a copy: adding 100 to x afterwards leaves element 1 at 3*e0*e1 +
    // 2, and the untouched element prints as 0.
    zolvo_array_expr_set(a, 1, x);
    zolvo_expr_iadd_int(x, In(100)); // the array holds a copy
    EXPECT_EQ(elem(a, 1).str(), zolvo_expr_str(H(zolvo_expr_create_raw_term(In(3), std::vector<uint32_t>{vs[0], vs[1]}.data(), 2, In(2)))));
    EXPECT_EQ(elem(a, 0).str(), "0");
    // A reference is the element itself: scalar in-place functions change it.
    void *r = zolvo_array_expr_ref(a, 1);
    zolvo_expr_iadd_var(r, vs[2]);
    H want = term(3, {vs[0], vs[1]}, 2);
    zolvo_expr_iadd_var(want, vs[2]);
    EXPECT_TRUE(same_expr(elem(a, 1).obj(), want.obj()));
    EXPECT_EQ(zolvo_array_expr_ref(a, 1), r) << "one element, one address";
    // Whole-array operations keep the reference valid and update it.
    zolvo_array_expr_add_eq_int(a, In(5));
    zolvo_expr_iadd_int(want, In(5));
    EXPECT_TRUE(same_expr(zolvo::core::as_expr(r), want.obj()));
    // Setting the element replaces its content behind the same address, so r now reads as x (which
    // includes the added 100).
    zolvo_array_expr_set(a, 1, x);
    EXPECT_TRUE(same_expr(zolvo::core::as_expr(r), x.obj()));
    // Flat index 4 is one past the last element of a 2x2 array.
    EXPECT_THROW(zolvo_array_expr_ref(a, 4), std::out_of_range);
    EXPECT_THROW(zolvo_array_expr_get(a, 4), std::out_of_range);
    EXPECT_THROW(zolvo_array_expr_set(a, 99, x), std::out_of_range);
}

// A large store with few changes at a time: assignments append to the
// store, and reads of the changed elements follow their chains instead of
// sorting the store (that happens only when the appended terms grow to an
// eighth of it).  Checked against a vector of scalar expressions.
TEST_F(ArrayBasics, ReadsBetweenSingleAssignmentsFollowEachElementsOwnTerms) {
    // Of the 3000 steps, about half set a plain expression, a quarter set a comparison and a
    // quarter add a variable through a reference. After each step the changed element and two
    // random ones are compared with the scalar reference.
    std::mt19937 rng(23);
    const auto vs = vars("ch", 6);
    const uint64_t n = 400;
    const Ext s = {n};
    A a = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    std::vector<H> ref;
    for (uint64_t i = 0; i < n; ++i) {
        ref.push_back(random_expr(rng, vs, 3, 1, 5));
        zolvo_array_expr_set(a, i, ref.back());
    }
    std::uniform_int_distribution<uint64_t> pick(0, n - 1);
    std::uniform_int_distribution<int> what(0, 3);
    for (int step = 0; step < 3000; ++step) {
        const uint64_t i = pick(rng);
        switch (what(rng)) {
        case 0:
        case 1: {
            H e = random_expr(rng, vs, 1 + step % 4, random_deg(), 5);
            zolvo_array_expr_set(a, i, e);
            ref[i] = std::move(e);
            break;
        }
        case 2: {
            H c = comparison_of(random_expr(rng, vs, 3, 1, 3), 0, 1);
            zolvo_array_expr_set(a, i, c);
            ref[i] = std::move(c);
            break;
        }
        default: {
            zolvo_expr_iadd_var(zolvo_array_expr_ref(a, i), vs[step % 6]);
            zolvo_expr_iadd_var(ref[i], vs[step % 6]);
            break;
        }
        }
        for (uint64_t k : {i, pick(rng), pick(rng)})
            ASSERT_TRUE(same_expr(elem(a, k).obj(), ref[k].obj())) << "step " << step << " element " << k;
    }
    EXPECT_TRUE(same_elements(a, ref));
}

// Comparisons are kept without a box: every way of reading, writing,
// referencing and copying them gives the object the scalar interface would,
// against a vector of scalar expressions, and only a reference makes a box.
TEST_F(ArrayBasics, FlatComparisonsBehaveLikeTheirObjects) {
    std::mt19937 rng(11);
    const auto vs = vars("fc", 14);
    const Ext s = {6};
    // Small ones are stored flat; a one-hot row over every variable has a
    // penalty too large for that and keeps a box.
    auto comparison = [&] {
        if (rng() % 4 == 0) {
            H row = num(0);
            for (uint32_t v : vs)
                zolvo_expr_iadd_var(row, v);
            return comparison_of(row, 1, 1);
        }
        const int64_t lo = std::uniform_int_distribution<int>(-3, 1)(rng);
        return comparison_of(random_expr(rng, vs, 3, 1, 4), lo, lo + 2);
    };
    A src = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    std::vector<H> bodies;
    for (uint64_t i = 0; i < 6; ++i) {
        bodies.push_back(random_expr(rng, vs, 3, 1, 3));
        zolvo_array_expr_set(src, i, bodies.back());
    }
    // Comparing each of the six bodies with >= 1 yields a comparison array, and its empty pool
    // shows that it was built without boxes.
    A a = exprarr(zolvo_array_expr_ge_int(src, In(1)));
    const auto &store = zolvo::core::as_expr_array(a.get());
    EXPECT_TRUE(store.pool.empty()) << "a comparison array holds no boxes";
    std::vector<H> ref;
    for (uint64_t i = 0; i < 6; ++i) {
        ref.push_back(elem(a, i));
        // The missing upper bound is the body's positive term sum, as for
        // the scalar `>=`.  Fresh slack variables: the penalties agree up to
        // their names.
        const H one = comparison_of(bodies[i], 1, zolvo::core::pos_sum(bodies[i].poly()));
        // The kind, the penalty coefficients and constant, and the first item's bounds and body
        // are compared, but not the penalty's variable identifiers, since each comparison makes
        // fresh slack variables.
        const auto &got = ref[i].obj(), &want = one.obj();
        ASSERT_EQ(got.attr(), want.attr());
        ASSERT_EQ(got.poly.coef, want.poly.coef);
        ASSERT_EQ(got.poly.constant, want.poly.constant);
        const auto &gi = got.extra->items[0], &wi = want.extra->items[0];
        ASSERT_TRUE(gi.lo == wi.lo && gi.hi == wi.hi && gi.body.coef == wi.body.coef && gi.body.vars == wi.body.vars)
            << "element " << i;
    }
    EXPECT_TRUE(store.pool.empty()) << "reading copies boxes nothing";
    auto check = [&](const void *arr, const char *when) { ASSERT_TRUE(same_elements(arr, ref)) << when; };
    // Steps 0..4 change or read the array, and 5 does nothing; the whole array is checked against
    // the references after every step.
    std::uniform_int_distribution<int> pick(0, 5), what(0, 5);
    for (int step = 0; step < 300; ++step) {
        const int i = pick(rng);
        switch (what(rng)) {
        case 0: { // a comparison over any element
            H c = comparison();
            zolvo_array_expr_set(a, i, c);
            ref[i] = std::move(c);
            break;
        }
        case 1: { // a plain expression over any element
            H e = random_expr(rng, vs, 3, random_deg(), 5);
            zolvo_array_expr_set(a, i, e);
            ref[i] = std::move(e);
            break;
        }
        case 2: { // a reference changed in place
            zolvo_expr_iadd_int(zolvo_array_expr_ref(a, i), In(2));
            zolvo_expr_iadd_int(ref[i], In(2));
            break;
        }
        case 3: { // a whole-array sum with a variable
            H v = var(vs[i % 4]);
            zolvo_array_expr_add_eq_expr(a, v);
            for (auto &r : ref)
                zolvo_expr_iadd_expr(r, v);
            break;
        }
        case 4: { // the body read through a reference
            const void *r = zolvo_array_expr_ref(a, i);
            if (zolvo::is_comparison_kind(zolvo_expr_attr(r)))
                EXPECT_TRUE(same_expr(zolvo::core::as_expr(zolvo_exprexprelem_get_body(r)),
                                      zolvo::core::as_expr(zolvo_exprexprelem_get_body(ref[i]))));
            break;
        }
        default: break;
        }
        check(a, "after a step");
    }
    A c = exprarr(zolvo_array_expr_clone(a));
    check(c, "a clone");
    // Joining a and its clone along axis 0 gives 12 elements, and element k equals reference k %
    // 6.
    A j = exprarr(zolvo_array_expr_concat(a, c, 0));
    for (uint64_t k = 0; k < 12; ++k)
        ASSERT_TRUE(same_expr(elem(j, k).obj(), ref[k % 6].obj())) << "joined, element " << k;
    std::vector<const void *> handles;
    for (auto &r : ref)
        handles.push_back(r.get());
    // Building an array from the scalar handles must reproduce every element, whether flat, boxed
    // or plain.
    A d = exprarr(zolvo_array_expr_create_data(handles.data(), s.data(), 1));
    check(d, "made from handles");
    // Adding 1 to the source afterwards must leave the clone equal to the references.
    zolvo_array_expr_add_eq_int(a, In(1));
    check(c, "a clone is independent");
}

TEST_F(ArrayBasics, SettingElementsInAnyOrderKeepsEveryOtherElement) {
    // Repeated sets, reads and appends in scrambled order against a plain vector of expressions.
    std::mt19937 rng(5);
    const auto vs = vars("o", 4);
    const Ext s = {7};
    A a = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    std::vector<H> ref;
    // All seven elements start as zero, matching the zero-filled array.
    for (int i = 0; i < 7; ++i)
        ref.push_back(num(0));
    std::uniform_int_distribution<int> pick(0, 6), what(0, 3);
    for (int step = 0; step < 200; ++step) {
        const int i = pick(rng);
        switch (what(rng)) {
        case 0: {
            H e = random_expr(rng, vs, 4, random_deg(), 9);
            zolvo_array_expr_set(a, i, e);
            ref[i] = H(e);
            break;
        }
        case 1: {
            H v = var(vs[i % 4]);
            zolvo_array_expr_add_eq_expr(a, v);
            for (auto &r : ref)
                zolvo_expr_iadd_expr(r, v);
            break;
        }
        // Adding 3 through a reference changes only element i, just as in the scalar reference.
        case 2: zolvo_expr_iadd_int(zolvo_array_expr_ref(a, i), In(3)); zolvo_expr_iadd_int(ref[i], In(3)); break;
        default: break;
        }
        ASSERT_TRUE(same_elements(a, ref)) << "step " << step;
    }
    // The clone is taken after the random steps, so any sharing between the clone and the source
    // would show up when the source is changed.
    A c = exprarr(zolvo_array_expr_clone(a));
    zolvo_array_expr_add_eq_int(a, In(1));
    EXPECT_TRUE(same_elements(c, ref)) << "a clone is independent";
}

TEST_F(ArrayBasics, ReadsAfterManyAssignmentsSeeEveryElement) {
    // Every 10th element replaced, then every element read in order and
    // reads mixed with further assignments: the reads sort the store once
    // their scans add up to it, and each read still gives its element.
    const uint64_t n = 3000;
    const Ext s = {n};
    A x = named_vars("ra", s);
    A a = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    // Every element starts as its own variable plus 1; every 10th is then replaced by the next
    // element's variable minus 2 (element 10, for example, becomes ra[11] - 2).
    zolvo_array_expr_add_eq_array_var(a, x);
    zolvo_array_expr_add_eq_int(a, In(1));
    const uint32_t *ids = zolvo_array_var_data(x);
    auto plus = [](uint32_t v, int k) {
        H e = var(v);
        zolvo_expr_iadd_int(e, In(k));
        return e;
    };
    std::vector<H> ref;
    for (uint64_t i = 0; i < n; ++i) {
        ref.push_back(plus(ids[i], 1));
        if (i % 10 == 0) {
            ref[i] = plus(ids[(i + 1) % n], -2);
            zolvo_array_expr_set(a, i, ref[i]);
        }
    }
    ASSERT_TRUE(same_elements(a, ref));
    // Every 7th element is reassigned to its variable plus k, and after each assignment a
    // different element, j = 13k mod 3000, is read. For k = 7 that is j = 91.
    for (uint64_t k = 0; k < n; k += 7) {
        ref[k] = plus(ids[k], static_cast<int>(k));
        zolvo_array_expr_set(a, k, ref[k]);
        const uint64_t j = (k * 13) % n;
        ASSERT_TRUE(same_expr(elem(a, j).obj(), ref[j].obj())) << "element " << j << " after setting " << k;
    }
    ASSERT_TRUE(same_elements(a, ref));
}

TEST_F(ArrayBasics, CreateDataCopiesEveryKind) {
    std::mt19937 rng(2);
    const auto vs = vars("cd", 3);
    for (Mix mix : {Mix::Flat, Mix::Referenced, Mix::Kinds}) {
        const Ext s = {2, 3};
        A src = random_exprs(rng, s, vs, mix);
        // The source elements are passed through references, which are the addresses of the stored
        // elements, for each mix of stored forms.
        std::vector<void *> ptrs;
        for (uint64_t i = 0; i < 6; ++i)
            ptrs.push_back(zolvo_array_expr_ref(src, i));
        A copy = exprarr(zolvo_array_expr_create_data(ptrs.data(), s.data(), 2));
        EXPECT_EQ(shape_of(copy, Fam::Expr), s);
        for (uint64_t i = 0; i < 6; ++i)
            EXPECT_TRUE(same_expr(elem(copy, i).obj(), elem(src, i).obj()));
        std::vector<H> before;
        for (uint64_t i = 0; i < 6; ++i)
            before.push_back(elem(src, i));
        // Doubling the source afterwards must leave the copy equal to the values recorded before.
        zolvo_array_expr_mul_eq_int(src, In(2));
        for (uint64_t i = 0; i < 6; ++i)
            EXPECT_TRUE(same_expr(elem(copy, i).obj(), before[i].obj())) << "the copy does not follow its source";
    }
    const Ext one = {1};
    // A null element handle is refused.
    const void *none[1] = {nullptr};
    EXPECT_THROW(zolvo_array_expr_create_data(none, one.data(), 1), std::invalid_argument);
}

// The kind word of an element read in place (zolvo_array_expr_attr) is the
// kind of the element's copy, in every way the array stores an element, and
// reading it boxes nothing.
::testing::AssertionResult kinds_agree(const void *arr) {
    // The pool size is recorded first so the function can show that reading the kinds in place
    // created no boxes.
    const auto &store = zolvo::core::as_expr_array(arr);
    const size_t boxes = store.pool.size();
    for (uint64_t i = 0; i < store.size(); ++i) {
        const int32_t got = zolvo_array_expr_attr(arr, i), want = zolvo_expr_attr(elem(arr, i));
        if (got != want)
            return ::testing::AssertionFailure() << "element " << i << ": kind " << got << ", its copy's " << want;
    }
    if (store.pool.size() != boxes)
        return ::testing::AssertionFailure() << "reading the kinds made boxes";
    return ::testing::AssertionSuccess();
}

TEST_F(ArrayBasics, EveryStoredFormReadsAsItsCopy) {
    const auto vs = vars("ek", 14);
    H one_hot = num(0);
    for (uint32_t v : vs)
        zolvo_expr_iadd_var(one_hot, v);
    // A sum of two comparisons, stored as a constraint set, which the assertions below require to
    // be boxed.
    H set = comparison_of(var(vs[0]), 0, 1);
    zolvo_expr_iadd_expr(set, comparison_of(var(vs[1]), 1, 1));
    std::vector<H> elements;
    elements.push_back(term(2, {vs[0], vs[1]}, 3));                // plain, flat
    elements.push_back(num(0));                                     // empty
    elements.push_back(comparison_of(var(vs[2]), 0, 1));            // comparison, flat
    elements.push_back(comparison_of(one_hot, 1, 1));               // comparison, boxed (large penalty)
    elements.push_back(H(zolvo_varintelem_create("ek_int", In(-1), In(4)))); // integer-valued, boxed
    elements.push_back(std::move(set));                             // constraint set, boxed
    elements.push_back(term(5, {vs[3]}));                           // plain, boxed below by a reference
    elements.push_back(comparison_of(var(vs[4]), 1, 2));            // comparison, boxed below by a reference
    const Ext s = {elements.size()};
    A a = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    for (uint64_t i = 0; i < elements.size(); ++i)
        zolvo_array_expr_set(a, i, elements[i]);
    const auto &store = zolvo::core::as_expr_array(a.get());
    // Element 2 (a small comparison) is flat, while the large-penalty comparison, the
    // integer-valued element and the constraint set are boxed.
    ASSERT_TRUE(store.flat_cmp(2) && !store.boxed(2));
    ASSERT_TRUE(store.boxed(3) && store.boxed(4) && store.boxed(5));
    EXPECT_TRUE(kinds_agree(a));
    // Taking references to elements 6 and 7 boxes them, so the kinds are checked again in that
    // form.
    zolvo_array_expr_ref(a, 6);
    zolvo_array_expr_ref(a, 7);
    ASSERT_TRUE(store.boxed(6) && store.boxed(7));
    EXPECT_TRUE(kinds_agree(a));
    // An index equal to the element count is out of range.
    EXPECT_THROW(zolvo_array_expr_attr(a, elements.size()), std::out_of_range);
}

TEST_F(ArrayBasics, KindsFollowChangesOfTheArray) {
    std::mt19937 rng(5);
    const auto vs = vars("ek_mix", 6);
    const Ext s = {3, 4};
    A linear = exprarr(zolvo_array_expr_create_zero(s.data(), s.size()));
    for (uint64_t i = 0; i < total_of(s); ++i)
        zolvo_array_expr_set(linear, i, random_expr(rng, vs, 3, 1, 5));
    // Starts as an all-comparison array, then gets a plain constant at element 5, a reference that
    // boxes element 6, and a constant added to every element. The kinds must still agree after
    // these changes.
    A compared = exprarr(zolvo_array_expr_ge_int(linear, In(1)));
    ASSERT_TRUE(kinds_agree(compared));
    zolvo_array_expr_set(compared, 5, num(7));
    zolvo_array_expr_ref(compared, 6);
    zolvo_array_expr_add_eq_int(compared, In(2));
    ASSERT_TRUE(kinds_agree(compared));
    for (Mix mix : {Mix::Flat, Mix::Referenced, Mix::Kinds}) {
        A a = random_exprs(rng, s, vs, mix);
        ASSERT_TRUE(kinds_agree(a));
        // Both shapes are {3,4}, so joining along axis 0 gives {6,4}, with the mix's elements
        // first and the comparison array's after them.
        A joined = exprarr(zolvo_array_expr_concat(a, compared, 0));
        ASSERT_TRUE(kinds_agree(joined));
    }
}

} // namespace
