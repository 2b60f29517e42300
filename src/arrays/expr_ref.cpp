// _ExprRef: one element of an expression array, by core array and flat index.
//
// += and -= change the element inside the array through the core's borrowed
// element pointer; every other operation works on one copy of the element
// and returns a new Expr.  A reference keeps the object it came from alive
// (keep-alive of indexing and of the in-place operators), and an array never
// replaces its core array, so the pointer stays valid.
#include "module/registration.hpp"

#include "arrays/operand_rows.hpp"
#include "core_access/array_records.hpp"
#include "core_access/handles.hpp"
#include "core_access/not_equal.hpp"
#include "expr/guards.hpp"
#include "expr/scalar_ops.hpp"

#include <string>
#include <vector>

namespace zolvo::reg {

namespace {

using scalar::widen;

// The element itself, changeable in place; borrowed from the array.
void *element(const NbExprRef &r) { return zolvo_array_expr_ref(r.handle, r.index); }

// A new copy of the element.
Expr copy_of(const NbExprRef &r) { return Expr(zolvo_array_expr_get(r.handle, r.index)); }

// A term's coefficient and literals as the raw-term functions take them.
struct RawTerm {
    CoreIntIn coeff;
    std::vector<uint32_t> ids;

    explicit RawTerm(const Term &t) : coeff(widen(t.coeff)), ids(t.vars_flat()) {}
    const uint32_t *data() const noexcept { return ids.empty() ? nullptr : ids.data(); }
    uint32_t count() const noexcept { return static_cast<uint32_t>(ids.size()); }
};

// An expression's raw-term function in the table's form for terms (the
// address of a Term record).
template <void (*raw)(void *, zolvo_int_in_t, const uint32_t *, uint32_t)>
void with_raw_term(void *e, const void *term) {
    const RawTerm t(*static_cast<const Term *>(term));
    raw(e, t.coeff.get(), t.data(), t.count());
}

const ScalarInPlace kAdd{zolvo_expr_iadd_int, zolvo_expr_iadd_var, with_raw_term<zolvo_expr_iadd_raw_term>,
                         zolvo_expr_iadd_expr};
const ScalarInPlace kSubtract{zolvo_expr_isub_int, zolvo_expr_isub_var, with_raw_term<zolvo_expr_isub_raw_term>,
                              zolvo_expr_isub_expr};

// Another reference as an operand: a copy of its element.
void apply(const ScalarInPlace &op, void *target, const NbExprRef &s) { apply(op, target, copy_of(s)); }

Expr term_expr(const Term &t) {
    const RawTerm raw(t);
    return Expr(zolvo_expr_create_raw_term(raw.coeff.get(), raw.data(), raw.count(), CoreIntIn(energy_t(0)).get()));
}

Expr product(const NbExprRef &r, const Expr &other) {
    const Expr cp = copy_of(r);
    return Expr(zolvo_expr_mul_expr(cp.handle, other.handle));
}

// Upper (lower = false) or lower bound n on a copy of the element, with the
// chain attributes; the body is the element's value now, not the reference.
nb::object one_sided(const NbExprRef &r, const coeff_t &n, bool lower) {
    const Expr cp = copy_of(r);
    nb::object body = nb::cast(Expr(cp), nb::rv_policy::move);
    Expr range = _one_sided(cp, widen(n), lower);
    nb::object out = nb::cast(std::move(range), nb::rv_policy::move);
    nb::object bound = nb::cast(n);
    nb::setattr(out, "_chain_body", body);
    nb::setattr(out, lower ? "_chain_lo" : "_chain_hi", bound);
    nb::setattr(out, "_pending", lower ? nb::make_tuple(body, bound, nb::none())
                                       : nb::make_tuple(body, nb::none(), bound));
    return out;
}

// The in-place operators return the reference itself (the same Python
// object), which already keeps its array alive.
constexpr auto in_place = nb::rv_policy::reference;

// += and -= change the element itself.
void def_in_place(nb::class_<NbExprRef> &cls, const char *name, const ScalarInPlace &op) {
    def_operand_rows<NbExprRef &, Expr, Var, Term, coeff_t>(
        cls, name,
        [op](NbExprRef &r, const auto &x) -> NbExprRef & {
            apply(op, element(r), x);
            return r;
        },
        in_place);
}

// + and - change a copy of the element and return it.
template <class... Operands>
void def_on_copy(nb::class_<NbExprRef> &cls, const char *name, const ScalarInPlace &op) {
    def_operand_rows<const NbExprRef &, Operands...>(cls, name, [op](const NbExprRef &r, const auto &x) {
        Expr cp = copy_of(r);
        apply(op, cp.handle, x);
        return cp;
    });
}

void def_sums(nb::class_<NbExprRef> &cls) {
    def_on_copy<NbExprRef, Expr, Var, Term, coeff_t>(cls, "__add__", kAdd);
    def_on_copy<coeff_t>(cls, "__radd__", kAdd);
    def_on_copy<NbExprRef, Expr, Var, Term, coeff_t>(cls, "__sub__", kSubtract);
    cls.def("__rsub__", [](const NbExprRef &r, const coeff_t &k) {
        Expr res(zolvo_expr_create_int(CoreIntIn(widen(k)).get()));
        const Expr cp = copy_of(r);
        zolvo_expr_isub_expr(res.handle, cp.handle);
        return res;
    });
}

void def_products(nb::class_<NbExprRef> &cls) {
    cls.def("__mul__", [](const NbExprRef &r, const NbExprRef &s) { return product(r, copy_of(s)); });
    cls.def("__mul__", [](const NbExprRef &r, const Expr &e) { return product(r, e); });
    cls.def("__mul__", [](const NbExprRef &r, Var v) { return product(r, scalar::lift(v)); });
    cls.def("__mul__", [](const NbExprRef &r, const Term &t) { return product(r, term_expr(t)); });
    cls.def("__mul__", [](const NbExprRef &r, const coeff_t &k) { return scalar::scaled(copy_of(r), k); });
    cls.def("__rmul__", [](const NbExprRef &r, const coeff_t &k) { return scalar::scaled(copy_of(r), k); });
    cls.def("__rmul__", [](const NbExprRef &r, Var v) { return product(r, scalar::lift(v)); });
    cls.def("__neg__", [](const NbExprRef &r) {
        Expr res = copy_of(r);
        zolvo_expr_negate(res.handle);
        return res;
    });
    cls.def("__pos__", &copy_of);
}

void def_inspection(nb::class_<NbExprRef> &cls) {
    cls.def("read", &copy_of);
    cls.def("write", [](const NbExprRef &r, const Expr &e) { zolvo_array_expr_set(r.handle, r.index, e.handle); });
    cls.def_prop_ro("constant", [](const NbExprRef &r) { return core_int(zolvo_expr_constant, element(r)); });
    cls.def_prop_ro("max_degree", [](const NbExprRef &r) { return zolvo_expr_max_degree(element(r)); });
    cls.def("term_count", [](const NbExprRef &r) { return zolvo_expr_term_count(element(r)); });
    cls.def("term_count",
            [](const NbExprRef &r, uint32_t d) { return zolvo_expr_term_count_degree(element(r), d); });
    cls.def("__str__", [](const NbExprRef &r) { return scalar::core_text(zolvo_expr_str(element(r))); });
    cls.def("__le__", [](const NbExprRef &r, const coeff_t &n) { return one_sided(r, n, false); });
    cls.def("__ge__", [](const NbExprRef &r, const coeff_t &n) { return one_sided(r, n, true); });
    // Without these, == would be Python's identity test and != its negation:
    // a bool where the element's constraint was meant.
    cls.def("__eq__", [](const NbExprRef &r, const coeff_t &k) { return scalar::equal_comparison(copy_of(r), k); });
    nb_refuse_not_equal(cls, "_ExprRef");
    // A reference to a comparison is a constraint as much as the comparison.
    nb_def_truth(cls, [](const NbExprRef &r) { return zolvo_array_expr_attr(r.handle, r.index); });
}

} // namespace

void bind_expr_ref(nb::module_ &m) {
    nb::class_<NbExprRef> cls(m, "_ExprRef");
    def_in_place(cls, "__iadd__", kAdd);
    def_in_place(cls, "__isub__", kSubtract);
    def_sums(cls);
    def_products(cls);
    def_inspection(cls);
}

} // namespace zolvo::reg
