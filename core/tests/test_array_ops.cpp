// Element-wise operators of the three array families against the scalar
// interface, element by element, over the table of shapes; failures leave
// the left operand and the live-object count unchanged.
#include "test_array_util.hpp"

using namespace zt;

namespace {

// The kind of right operand a case takes. right_elem switches on it to rebuild the matching scalar
// for element i. Vars, Ints and Exprs are arrays of the left operand's shape, read at the same
// flat index. Int, Var, Term and Expr are one scalar, compared against every element.
enum class RK { Int, Var, Term, Expr, Vars, Ints, Exprs };
// Selects the scalar call in reference(). Add and Sub use the clone calls, and every other value
// falls through to multiplication.
enum class Op { Add, Sub, Mul };

// The right operand of one call, in every form the interface takes.
struct R {
    // Drawn from -3..3 for each case. It goes through In for the array call and through num for
    // the reference.
    int64_t integer = 0;
    // A variable id taken from the test's own four variables, with kNegBit ORed in on about half
    // the draws.
    uint32_t var = 0;
    // Coefficient of the term operand. It is kept apart from tw so that term_obj, trec and
    // right_elem all build the same term from one source.
    int64_t tc = 0;
    // Holds one variable id, or two when half_deg() exceeds 1. The second id always carries
    // kNegBit.
    std::vector<uint32_t> tw;
    H expr;
    // Built from tc and tw, with kEmptySlot in the second slot when tw has only one id. The
    // reference rebuilds it with term(tc, tw), so both sides see the same term.
    H term_obj;           // a core term object (variable-array functions)
    std::unique_ptr<TermRec> trec; // the caller's term record (expression-array functions)
    // All three arrays are created with the left operand's shape s, so array-with-array cases are
    // never refused for shape in this test.
    A vars, ints, exprs;
};

// One row of the operator table: the family of the left operand, the kind of the right operand,
// the operation, and the call that performs it.
struct Case {
    const char *name;
    Fam left;
    RK right;
    Op op;
    // When set, the call mutates the left operand and returns null. The result is then read back
    // from the left operand instead of from a new array.
    bool inplace;
    // A captureless lambda converted to a plain function pointer. It receives the left operand and
    // the whole R, and reads only the member its kind needs.
    void *(*call)(void *l, R &r);
};

// Builds an out-of-place row. The lambda has no captures, so it converts to Case::call, and the
// expression refers to its parameters l and r by those names.
#define NEW(name, fam, rk, op, expr) {name, fam, rk, op, false, [](void *l, R &r) -> void * { (void)r; return expr; }}
// Builds an in-place row, which is always of the expression family. The statement's own return
// value is dropped and the lambda returns null.
#define INP(name, rk, op, stmt) {name, Fam::Expr, rk, op, true, [](void *l, R &r) -> void * { (void)r; stmt; return nullptr; }}

// A function-local static, built on the first call and shared by every later one. In-place rows
// exist only for the expression family. The Int family appears only with array operands, and
// "expr+=terms" is checked against the elements of r.exprs.
const std::vector<Case> &cases() {
    static const std::vector<Case> c = {
        NEW("var+int", Fam::Var, RK::Int, Op::Add, zolvo_array_var_add_int(l, In(r.integer))),
        NEW("var-int", Fam::Var, RK::Int, Op::Sub, zolvo_array_var_sub_int(l, In(r.integer))),
        NEW("var*int", Fam::Var, RK::Int, Op::Mul, zolvo_array_var_mul_int(l, In(r.integer))),
        NEW("var+var", Fam::Var, RK::Var, Op::Add, zolvo_array_var_add_var(l, r.var)),
        NEW("var-var", Fam::Var, RK::Var, Op::Sub, zolvo_array_var_sub_var(l, r.var)),
        NEW("var*var", Fam::Var, RK::Var, Op::Mul, zolvo_array_var_mul_var(l, r.var)),
        NEW("var+term", Fam::Var, RK::Term, Op::Add, zolvo_array_var_add_term(l, r.term_obj)),
        NEW("var-term", Fam::Var, RK::Term, Op::Sub, zolvo_array_var_sub_term(l, r.term_obj)),
        NEW("var*term", Fam::Var, RK::Term, Op::Mul, zolvo_array_var_mul_term(l, r.term_obj)),
        NEW("var+expr", Fam::Var, RK::Expr, Op::Add, zolvo_array_var_add_expr(l, r.expr)),
        NEW("var-expr", Fam::Var, RK::Expr, Op::Sub, zolvo_array_var_sub_expr(l, r.expr)),
        NEW("var*expr", Fam::Var, RK::Expr, Op::Mul, zolvo_array_var_mul_expr(l, r.expr)),
        NEW("var+vars", Fam::Var, RK::Vars, Op::Add, zolvo_array_var_add_array_var(l, r.vars)),
        NEW("var-vars", Fam::Var, RK::Vars, Op::Sub, zolvo_array_var_sub_array_var(l, r.vars)),
        NEW("var*vars", Fam::Var, RK::Vars, Op::Mul, zolvo_array_var_mul_array_var(l, r.vars)),
        NEW("var+ints", Fam::Var, RK::Ints, Op::Add, zolvo_array_var_add_array_int(l, r.ints)),
        NEW("var-ints", Fam::Var, RK::Ints, Op::Sub, zolvo_array_var_sub_array_int(l, r.ints)),
        NEW("var*ints", Fam::Var, RK::Ints, Op::Mul, zolvo_array_var_mul_array_int(l, r.ints)),
        NEW("var+exprs", Fam::Var, RK::Exprs, Op::Add, zolvo_array_var_add_array_expr(l, r.exprs)),
        NEW("var-exprs", Fam::Var, RK::Exprs, Op::Sub, zolvo_array_var_sub_array_expr(l, r.exprs)),
        NEW("var*exprs", Fam::Var, RK::Exprs, Op::Mul, zolvo_array_var_mul_array_expr(l, r.exprs)),
        NEW("int+exprs", Fam::Int, RK::Exprs, Op::Add, zolvo_array_int_add_array_expr(l, r.exprs)),
        NEW("int-exprs", Fam::Int, RK::Exprs, Op::Sub, zolvo_array_int_sub_array_expr(l, r.exprs)),
        NEW("int*exprs", Fam::Int, RK::Exprs, Op::Mul, zolvo_array_int_mul_array_expr(l, r.exprs)),
        NEW("int+vars", Fam::Int, RK::Vars, Op::Add, zolvo_array_int_add_array_var(l, r.vars)),
        NEW("int-vars", Fam::Int, RK::Vars, Op::Sub, zolvo_array_int_sub_array_var(l, r.vars)),
        NEW("int*vars", Fam::Int, RK::Vars, Op::Mul, zolvo_array_int_mul_array_var(l, r.vars)),
        NEW("expr+int", Fam::Expr, RK::Int, Op::Add, zolvo_array_expr_add_int(l, In(r.integer))),
        NEW("expr-int", Fam::Expr, RK::Int, Op::Sub, zolvo_array_expr_sub_int(l, In(r.integer))),
        NEW("expr*int", Fam::Expr, RK::Int, Op::Mul, zolvo_array_expr_mul_int(l, In(r.integer))),
        NEW("expr+var", Fam::Expr, RK::Var, Op::Add, zolvo_array_expr_add_var(l, r.var)),
        NEW("expr-var", Fam::Expr, RK::Var, Op::Sub, zolvo_array_expr_sub_var(l, r.var)),
        NEW("expr*var", Fam::Expr, RK::Var, Op::Mul, zolvo_array_expr_mul_var(l, r.var)),
        NEW("expr+term", Fam::Expr, RK::Term, Op::Add, zolvo_array_expr_add_term(l, r.trec->get())),
        NEW("expr-term", Fam::Expr, RK::Term, Op::Sub, zolvo_array_expr_sub_term(l, r.trec->get())),
        NEW("expr*term", Fam::Expr, RK::Term, Op::Mul, zolvo_array_expr_mul_term(l, r.trec->get())),
        NEW("expr+expr", Fam::Expr, RK::Expr, Op::Add, zolvo_array_expr_add_expr(l, r.expr)),
        NEW("expr-expr", Fam::Expr, RK::Expr, Op::Sub, zolvo_array_expr_sub_expr(l, r.expr)),
        NEW("expr*expr", Fam::Expr, RK::Expr, Op::Mul, zolvo_array_expr_mul_expr(l, r.expr)),
        NEW("expr+exprs", Fam::Expr, RK::Exprs, Op::Add, zolvo_array_expr_add_array_expr(l, r.exprs)),
        NEW("expr-exprs", Fam::Expr, RK::Exprs, Op::Sub, zolvo_array_expr_sub_array_expr(l, r.exprs)),
        NEW("expr*exprs", Fam::Expr, RK::Exprs, Op::Mul, zolvo_array_expr_mul_array_expr(l, r.exprs)),
        NEW("expr+ints", Fam::Expr, RK::Ints, Op::Add, zolvo_array_expr_add_array_int(l, r.ints)),
        NEW("expr-ints", Fam::Expr, RK::Ints, Op::Sub, zolvo_array_expr_sub_array_int(l, r.ints)),
        NEW("expr*ints", Fam::Expr, RK::Ints, Op::Mul, zolvo_array_expr_mul_array_int(l, r.ints)),
        NEW("expr+vars", Fam::Expr, RK::Vars, Op::Add, zolvo_array_expr_add_array_var(l, r.vars)),
        NEW("expr-vars", Fam::Expr, RK::Vars, Op::Sub, zolvo_array_expr_sub_array_var(l, r.vars)),
        NEW("expr*vars", Fam::Expr, RK::Vars, Op::Mul, zolvo_array_expr_mul_array_var(l, r.vars)),
        INP("expr+=int", RK::Int, Op::Add, zolvo_array_expr_add_eq_int(l, In(r.integer))),
        INP("expr-=int", RK::Int, Op::Sub, zolvo_array_expr_sub_eq_int(l, In(r.integer))),
        INP("expr*=int", RK::Int, Op::Mul, zolvo_array_expr_mul_eq_int(l, In(r.integer))),
        INP("expr+=var", RK::Var, Op::Add, zolvo_array_expr_add_eq_var(l, r.var)),
        INP("expr-=var", RK::Var, Op::Sub, zolvo_array_expr_sub_eq_var(l, r.var)),
        INP("expr*=var", RK::Var, Op::Mul, zolvo_array_expr_mul_eq_var(l, r.var)),
        INP("expr+=term", RK::Term, Op::Add, zolvo_array_expr_add_eq_term(l, r.trec->get())),
        INP("expr-=term", RK::Term, Op::Sub, zolvo_array_expr_sub_eq_term(l, r.trec->get())),
        INP("expr*=term", RK::Term, Op::Mul, zolvo_array_expr_mul_eq_term(l, r.trec->get())),
        INP("expr+=expr", RK::Expr, Op::Add, zolvo_array_expr_add_eq_expr(l, r.expr)),
        INP("expr-=expr", RK::Expr, Op::Sub, zolvo_array_expr_sub_eq_expr(l, r.expr)),
        INP("expr*=expr", RK::Expr, Op::Mul, zolvo_array_expr_mul_eq_expr(l, r.expr)),
        INP("expr+=exprs", RK::Exprs, Op::Add, zolvo_array_expr_add_eq_array_expr(l, r.exprs)),
        INP("expr-=exprs", RK::Exprs, Op::Sub, zolvo_array_expr_sub_eq_array_expr(l, r.exprs)),
        INP("expr*=exprs", RK::Exprs, Op::Mul, zolvo_array_expr_mul_eq_array_expr(l, r.exprs)),
        INP("expr+=terms", RK::Exprs, Op::Add, zolvo_array_expr_add_eq_array_term(l, r.exprs)),
        INP("expr+=ints", RK::Ints, Op::Add, zolvo_array_expr_add_eq_array_int(l, r.ints)),
        INP("expr+=vars", RK::Vars, Op::Add, zolvo_array_expr_add_eq_array_var(l, r.vars)),
        INP("expr-=vars", RK::Vars, Op::Sub, zolvo_array_expr_sub_eq_array_var(l, r.vars)),
    };
    return c;
}

// Degree of random elements, so that a product of two still fits the build.
int half_deg() { return ZOLVO_MAXDEG == 0 ? 2 : std::max(1, ZOLVO_MAXDEG / 2); }

// Rebuilds left element i as a scalar from the data the operand was made from. Variables come from
// the array's data. Integers come from the lints vector that built the array, not from reading the
// array back. Expression elements come through elem.
H left_elem(const A &l, std::vector<int64_t> &ints, uint64_t i) {
    switch (l.fam()) {
    case Fam::Var: return var(zolvo_array_var_data(l)[i]);
    case Fam::Int: return num(ints[i]);
    default: return elem(l, i);
    }
}

// For scalar kinds, every i yields the same operand. A term is rebuilt from tc and tw rather than
// taken from term_obj or trec. Array kinds index the same flat position i as the left operand.
H right_elem(RK k, R &r, std::vector<int64_t> &ints, uint64_t i) {
    switch (k) {
    case RK::Int: return num(r.integer);
    case RK::Var: return var(r.var);
    case RK::Term: return term(r.tc, r.tw);
    case RK::Expr: return r.expr;
    case RK::Vars: return var(zolvo_array_var_data(r.vars)[i]);
    case RK::Ints: return num(ints[i]);
    default: return elem(r.exprs, i);
    }
}

// The scalar interface's result, or null when it throws.
H reference(const H &a, const H &b, Op op) {
    // Any std::exception the scalar call throws becomes a null result. The test then requires the
    // array call to throw for the whole array.
    try {
        switch (op) {
        case Op::Add: return H(zolvo_expr_clone_add_expr(a, b));
        case Op::Sub: return H(zolvo_expr_clone_sub_expr(a, b));
        default: return H(zolvo_expr_mul_expr(a, b));
        }
    } catch (const std::exception &) {
        return H();
    }
}

// For each shape, mix and table row, the test builds fresh operands and computes every element's
// scalar reference before the call. A run counts as refused if any element's reference was
// refused, and as checked otherwise.
TEST(ArrayOps, EveryOperatorMatchesTheScalarInterfaceElementByElement) {
    // A fixed seed makes every run draw the same operands.
    std::mt19937 rng(11);
    const auto vs = vars("op", 4);
    int checked = 0, refused = 0;
    for (const Ext &s : shape_table()) {
        for (Mix mix : {Mix::Flat, Mix::Referenced, Mix::Kinds}) {
            for (const Case &c : cases()) {
                const uint64_t n = total_of(s);
                // Operands.
                std::vector<int64_t> lints = random_ints(rng, n, -4, 4), rints = random_ints(rng, n, -4, 4);
                // An Int-family left operand is built from lints, the same vector left_elem reads.
                // The reference therefore never depends on reading the array back.
                A left = c.left == Fam::Var ? named_vars("L", s)
                         : c.left == Fam::Int ? ints_of(lints, s)
                                              : random_exprs(rng, s, vs, mix);
                R r;
                r.integer = std::uniform_int_distribution<int>(-3, 3)(rng);
                // rng() is called once for the id and once for the sign bit, so the two are drawn
                // independently.
                r.var = vs[rng() % 4] | ((rng() & 1) ? zolvo::core::kNegBit : 0);
                r.tc = std::uniform_int_distribution<int>(-3, 3)(rng);
                r.tw = {vs[rng() % 4]};
                // A second literal is added only when half the degree limit allows it. This keeps
                // a term multiplied by an element within the build's degree.
                if (half_deg() > 1)
                    r.tw.push_back(vs[rng() % 4] | zolvo::core::kNegBit);
                r.expr = random_expr(rng, vs, 3, half_deg(), 5);
                // The term is created with the same coefficient and ids as tw. When tw holds one
                // id, the second slot is filled with kEmptySlot.
                r.term_obj = H(zolvo_term_create_vararray(In(r.tc), zolvo_var_base2_t{r.tw[0], r.tw.size() > 1 ? r.tw[1] : zolvo::core::kEmptySlot}, nullptr));
                // The expression-array term calls take trec->get(), while the variable-array calls
                // take term_obj. Both forms are built for every case.
                r.trec = std::make_unique<TermRec>(r.tc, r.tw);
                r.vars = named_vars("R", s);
                r.ints = ints_of(rints, s);
                r.exprs = random_exprs(rng, s, vs, mix);
                // References, before anything changes.
                std::vector<H> want(n);
                bool any_refused = false;
                for (uint64_t i = 0; i < n; ++i) {
                    want[i] = reference(left_elem(left, lints, i), right_elem(c.right, r, rints, i), c.op);
                    any_refused |= want[i].get() == nullptr;
                }
                // The snapshot is taken only for in-place rows. It is what a refused call must
                // leave the left operand equal to.
                std::vector<H> before;
                if (c.inplace)
                    for (uint64_t i = 0; i < n; ++i)
                        before.push_back(elem(left, i));
                // The live count is taken after all operands and references exist. Any handle a
                // failed call leaks would then show as a difference.
                const int64_t live0 = live();
                if (any_refused) {
                    EXPECT_ANY_THROW(c.call(left, r)) << c.name;
                    EXPECT_EQ(live(), live0) << c.name;
                    // c.inplace is part of the loop condition, so out-of-place rows, whose before
                    // vector is empty, never index it.
                    for (uint64_t i = 0; c.inplace && i < n; ++i)
                        ASSERT_TRUE(same_expr(elem(left, i).obj(), before[i].obj())) << c.name << " changed a refused left operand";
                    ++refused;
                    continue;
                }
                // Only rows whose every reference succeeded reach this call. An out-of-place
                // result is taken into an expression array wrapper.
                void *res = c.call(left, r);
                A out = c.inplace ? A() : exprarr(res);
                const void *got = c.inplace ? left.get() : out.get();
                // The result is read as an expression array whatever the left family was. Variable
                // and integer arrays combined with anything produce expressions.
                ASSERT_EQ(shape_of(got, Fam::Expr), s) << c.name;
                for (uint64_t i = 0; i < n; ++i)
                    ASSERT_TRUE(same_expr(elem(got, i).obj(), want[i].obj()))
                        << c.name << " shape rank " << s.size() << " element " << i;
                ++checked;
            }
        }
    }
    // Refused runs count toward refused, not checked. The lower bound therefore needs enough runs
    // to pass.
    EXPECT_GT(checked, 1000);
    // Only a degree limit of two is expected to force refusals.
    if (ZOLVO_MAXDEG == 2)
        EXPECT_GT(refused, 0) << "products of penalties exceed two literals";
}

// Shapes {2,3}, {3,2} and {6} all hold six elements. Each refusal must therefore come from
// comparing shapes, not element counts.
TEST(ArrayOps, MismatchedShapesAreRefusedAndChangeNothing) {
    const auto vs = vars("mm", 2);
    std::mt19937 rng(3);
    const Ext s1 = {2, 3}, s2 = {3, 2}, s3 = {6};
    A a = random_exprs(rng, s1, vs, Mix::Referenced);
    A b = random_exprs(rng, s2, vs, Mix::Flat);
    A v = named_vars("mv", s3);
    A i = ints_of({1, 2, 3, 4, 5, 6}, s2);
    std::vector<H> before;
    // The snapshot of a's six elements is taken before the failing calls, two of which are
    // in-place.
    for (uint64_t k = 0; k < 6; ++k)
        before.push_back(elem(a, k));
    const int64_t live0 = live();
    EXPECT_THROW(zolvo_array_expr_add_array_expr(a, b), std::invalid_argument);
    EXPECT_THROW(zolvo_array_expr_add_eq_array_expr(a, b), std::invalid_argument);
    EXPECT_THROW(zolvo_array_expr_mul_eq_array_expr(a, b), std::invalid_argument);
    EXPECT_THROW(zolvo_array_expr_add_eq_array_var(a, v), std::invalid_argument);
    EXPECT_THROW(zolvo_array_expr_add_eq_array_int(a, i), std::invalid_argument);
    // The right operand is a temporary of shape {2,3} against v of shape {6}.
    EXPECT_THROW(zolvo_array_var_add_array_var(v, named_vars("mw", s1)), std::invalid_argument);
    // The integer arrays hold six elements and two elements.
    EXPECT_THROW(zolvo_array_int_add_array_int(i, ints_of({1, 2}, {2})), std::invalid_argument);
    EXPECT_THROW(zolvo_array_int_mul_array_var(i, v), std::invalid_argument);
    // Eight throwing calls, and any handle created on their failure paths would raise the count.
    EXPECT_EQ(live(), live0 + 0) << "failed calls create no handle";
    for (uint64_t k = 0; k < 6; ++k)
        EXPECT_TRUE(same_expr(elem(a, k).obj(), before[k].obj()));
}

// The test compares a += a with b += c, where b and c are separate clones of a. Equal results show
// the aliased call read every element of the right operand before overwriting it.
TEST(ArrayOps, AnArrayCombinedWithItselfWorksOnACopy) {
    std::mt19937 rng(8);
    const auto vs = vars("al", 3);
    for (Mix mix : {Mix::Flat, Mix::Referenced, Mix::Kinds}) {
        const Ext s = {2, 2};
        A a = random_exprs(rng, s, vs, mix);
        A b = exprarr(zolvo_array_expr_clone(a));
        A c = exprarr(zolvo_array_expr_clone(a));
        zolvo_array_expr_add_eq_array_expr(a, a);
        zolvo_array_expr_add_eq_array_expr(b, c);
        for (uint64_t k = 0; k < 4; ++k)
            EXPECT_TRUE(same_expr(elem(a, k).obj(), elem(b, k).obj()));
        // An element reference of the array itself as the scalar operand.
        A d = exprarr(zolvo_array_expr_clone(a));
        // Element 0 is copied out before a changes. d then subtracts this fixed value.
        H first = elem(a, 0);
        // The scalar operand is a reference into a itself. If element 0 were overwritten before
        // the later elements were processed, those elements would subtract the new value and
        // differ from d.
        zolvo_array_expr_sub_eq_expr(a, zolvo_array_expr_ref(a, 0));
        zolvo_array_expr_sub_eq_expr(d, first);
        for (uint64_t k = 0; k < 4; ++k)
            EXPECT_TRUE(same_expr(elem(a, k).obj(), elem(d, k).obj()));
    }
}

TEST(ArrayOps, DivisionIsExactAndNeverTraps) {
    const auto vs = vars("dv", 2);
    const Ext s = {3};
    // A zero expression array of shape {3}, rank 1, is filled with 6x + 4, -2y and the constant 8.
    A a = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    zolvo_array_expr_set(a, 0, term(6, {vs[0]}, 4));
    zolvo_array_expr_set(a, 1, term(-2, {vs[1]}, 0));
    zolvo_array_expr_set(a, 2, num(8));
    // Dividing by 2 gives 3x + 2, -y and 4, which the next three checks confirm. Every coefficient
    // and constant must be divisible for the quotient to be exact.
    A q = exprarr(zolvo_array_expr_div_int(a, In(2)));
    EXPECT_TRUE(same_expr(elem(q, 0).obj(), term(3, {vs[0]}, 2).obj()));
    EXPECT_TRUE(same_expr(elem(q, 1).obj(), term(-1, {vs[1]}, 0).obj()));
    EXPECT_TRUE(same_expr(elem(q, 2).obj(), num(4).obj()));
    // The copy of element 0 is taken before three failing calls. Two of them are in-place.
    H before = elem(a, 0);
    const int64_t live0 = live();
    EXPECT_THROW(zolvo_array_expr_div_int(a, In(0)), std::domain_error);
    // A zero divisor is a domain_error in both the new-array and in-place forms.
    EXPECT_THROW(zolvo_array_expr_div_eq_int(a, In(0)), std::domain_error);
    EXPECT_THROW(zolvo_array_expr_div_eq_int(a, In(4)), std::invalid_argument); // 6x + 4 is not divisible by 4
    // No handle survives either the domain errors or the divisibility refusal.
    EXPECT_EQ(live(), live0);
    EXPECT_TRUE(same_expr(elem(a, 0).obj(), before.obj()));
    // The in-place division by -2 works on the unchanged 6x + 4 and gives -3x - 2.
    zolvo_array_expr_div_eq_int(a, In(-2));
    EXPECT_TRUE(same_expr(elem(a, 0).obj(), term(-3, {vs[0]}, -2).obj()));
}

// 3x + x + 6y - 2y is 4x + 4y: divisible by 4 and -4 only once its terms
// are merged; by 8 not even then.
TEST(ArrayOps, DivisionDecidesOnMergedTerms) {
    const auto vs = vars("dm", 2);
    const Ext s = {2};
    // The sum is built with iadd, which keeps the four parts as separate terms. The size check
    // below confirms this.
    H scattered = term(3, {vs[0]});
    for (const H &part : {term(1, {vs[0]}), term(6, {vs[1]}), term(-2, {vs[1]})})
        zolvo_expr_iadd_expr(scattered, part);
    ASSERT_EQ(scattered.poly().size(), 4u);
    A a = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    zolvo_array_expr_set(a, 0, scattered);
    // The second element, 4y + 8, is exact under 4 and -4, so any refusal of those divisors could
    // only come from element 0.
    zolvo_array_expr_set(a, 1, term(4, {vs[1]}, 8));
    // For k = 4, element 0 becomes x + y, and for k = -4 it becomes -x - y. Either way it has two
    // merged terms.
    for (const energy_t k : {energy_t(4), energy_t(-4)}) {
        A q = exprarr(zolvo_array_expr_div_int(a, In(k)));
        H first = elem(q, 0);
        EXPECT_EQ(first.poly().size(), 2u);
        // Over all four 0/1 values of x and y, the quotient must equal (4x + 4y) / k. This
        // division is exact because 4x + 4y is a multiple of 4.
        for (const energy_t x : {0, 1})
            for (const energy_t y : {0, 1})
                EXPECT_EQ(eval(first.poly(), {{vs[0], x}, {vs[1], y}}), (4 * x + 4 * y) / k);
    }
    const int64_t live0 = live();
    // Under 8, 4x + 4y cannot be exact, and neither can 4y + 8.
    EXPECT_THROW(zolvo_array_expr_div_int(a, In(8)), std::invalid_argument);
    EXPECT_THROW(zolvo_array_expr_div_eq_int(a, In(8)), std::invalid_argument);
    EXPECT_EQ(live(), live0);
    // The failed in-place division leaves element 0 as the original four-term sum.
    EXPECT_TRUE(same_expr(elem(a, 0).obj(), scattered.obj()));
}

#if ZOLVO_FIXED_WIDTH
TEST(ArrayOps, FixedWidthArithmeticNeverWraps) {
    using zolvo::core::coeff_t;
    // The limits of the coefficient type. The checks below push a coefficient one step past them.
    const coeff_t mn = std::numeric_limits<coeff_t>::min(), mx = std::numeric_limits<coeff_t>::max();
    const auto vs = vars("ow", 1);
    const Ext s = {2};
    A a = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    zolvo_array_expr_set(a, 0, term(1, {vs[0]}));
    // Element 1 holds the smallest coefficient, so negating or halving it by -1 cannot fit.
    // Element 0, x, is fine in every operation.
    zolvo_array_expr_set(a, 1, term(energy_t(mn), {vs[0]}));
    H before = elem(a, 1);
    A v = named_vars("ov", s);
    A i = ints_of({1, 1}, s);
    const int64_t live0 = live();
    EXPECT_THROW(zolvo_array_expr_mul_eq_int(a, In(-1)), std::overflow_error);          // MIN * -1
    EXPECT_THROW(zolvo_array_expr_div_eq_int(a, In(-1)), std::overflow_error);          // MIN / -1
    // Element 1 would need MIN times MAX.
    EXPECT_THROW(zolvo_array_expr_mul_int(a, In(energy_t(mx))), std::overflow_error);
    // Element 0 would need the coefficient 1 - MIN, which exceeds MAX.
    EXPECT_THROW(zolvo_array_expr_sub_eq_term(a, TermRec(energy_t(mn), {vs[0]}).get()), std::overflow_error);
    zolvo_array_int_set(i, 0, In(energy_t(mx)));
    // MAX + MAX at element 0, with the array added to itself.
    EXPECT_THROW(zolvo_array_int_add_array_int(i, i), std::overflow_error);
#if ZOLVO_COEFF_BITS == 64
    // One past the coefficient maximum still fits the energy integer. It is refused only where it
    // would be stored as a coefficient or an array integer.
    const energy_t wide = energy_t(mx) + 1; // an energy integer, not a coefficient
    EXPECT_THROW(zolvo_array_expr_mul_int(a, In(wide)), std::overflow_error);
    EXPECT_THROW(zolvo_array_var_mul_int(v, In(wide)), std::overflow_error);
    EXPECT_THROW(zolvo_array_int_set(i, 0, In(wide)), std::overflow_error);
#endif
    // A right operand that fails on its second element: the first element's
    // terms were already appended and must be taken back.
    A b = exprarr(zolvo_array_expr_create_zero(s.data(), 1));
    zolvo_array_expr_set(b, 0, term(5, {vs[0]}));
    zolvo_array_expr_set(b, 1, term(energy_t(mn), {vs[0]}));
    // Element 0 rewritten after the store was indexed: its term is appended
    // and chained, and the undone terms come after it in that chain.
    zolvo_array_expr_set(a, 0, term(3, {vs[0]}));
    H before0 = elem(a, 0);
    const int64_t live1 = live();
    // Element 0 would become 3x - 5x, which is within range. The throw must therefore come from
    // element 1, with the terms already appended for element 0 taken back.
    EXPECT_THROW(zolvo_array_expr_sub_eq_array_expr(a, b), std::overflow_error);
    EXPECT_EQ(live(), live1);
    EXPECT_TRUE(same_expr(elem(a, 0).obj(), before0.obj()));
    EXPECT_TRUE(same_expr(elem(a, 1).obj(), before.obj()));
    // The same operands succeed under addition. Element 0 must equal the scalar sum, with no
    // leftover terms from the undone subtraction.
    zolvo_array_expr_add_eq_array_expr(a, b);
    H want0 = H(zolvo_expr_clone_add_expr(before0, elem(b, 0)));
    EXPECT_TRUE(same_expr(elem(a, 0).obj(), want0.obj()));
}
#endif

} // namespace
