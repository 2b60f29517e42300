// Expr.__call__ with an assignment written in Python, a dict or a sequence
// of (key, value) pairs, in the fixed-width builds: e({x: 1, y: 0}).  Keys
// are variables (also negated ones) or integer-valued expressions, which the
// core takes apart into their binary variables.  All pairs are collected
// first and the core evaluates once.
#include "expr/expr_parts.hpp"

#include <stdexcept>
#include <vector>

#include "expr/guards.hpp"
#include "expr/scalar_ops.hpp"
#include "core_access/py_iter.hpp"

namespace zolvo::reg {

// The core offers zolvo_expr_eval_map in the fixed-width builds only
// (core_api_scalar.def): whether the binding exists follows the interface's
// own preprocessor test, since a function the interface does not declare
// cannot be named even in a discarded `if constexpr` branch.
#if ZOLVO_FIXED_WIDTH

namespace {

// The assignment handed to the core: parallel lists of plain variable ids
// and their values, in the order the pairs were visited (repeats kept).
struct Assignment {
    std::vector<uint32_t> ids;
    std::vector<zolvo_int_in_t> values;

    void add(uint32_t id, const energy_t &value) {
        ids.push_back(id);
        values.push_back(CoreIntIn(value).get());
    }
};

// The value of x when ~x takes `value`.
energy_t complement(const energy_t &value) {
    energy_t r;
    if (__builtin_sub_overflow(energy_t(1), value, &r))
        throw std::overflow_error("assignment value overflow: 1 - value does not fit the build's integer");
    return r;
}

// Appends the entries of one pair.  The key's kind is taken before the
// value is read, so a bad key is reported first; an integer-valued key is
// taken apart after the read, as it is then (the pair holds the key).
void nb_eval_collect(nb::handle key, nb::handle value, Assignment &out) {
    if (nb::isinstance<Expr>(key)) {
        const Expr &k = nb::cast<const Expr &>(key);
        if (zolvo_expr_attr(k.handle) >= 0) {
            const energy_t v = nb::cast<energy_t>(value);
            const uint64_t n = zolvo_varintelem_var_count(k.handle);
            std::vector<uint32_t> ids(static_cast<std::size_t>(n), 0);
            EnergyItems bits(static_cast<std::size_t>(n));
            zolvo_varintelem_decompose(k.handle, CoreIntIn(v).get(), ids.data(), bits.data());
            for (std::size_t i = 0; i < ids.size(); ++i)
                out.add(ids[i], bits.value(i));
            return;
        }
    }
    const Var x = nb::cast<Var>(key);
    const energy_t c = scalar::widen(nb::cast<coeff_t>(value));
    if ((x.index & kNegBit) != 0)
        out.add(x.index & ~kNegBit, complement(c));
    else
        out.add(x.index, c);
}

void check_evaluable(const Expr &e) {
    nb_no_declared(e, "evaluation with a variable-assignment map (evaluate against a Sol instead)");
    nb_no_int_atoms(e, "evaluation with a variable-assignment map");
}

energy_t evaluate(const Expr &e, const Assignment &a) {
    return core_int(zolvo_expr_eval_map, e.handle, a.ids.empty() ? nullptr : a.ids.data(),
                    a.values.empty() ? nullptr : a.values.data(), static_cast<uint64_t>(a.ids.size()));
}

// The pairs are read before e is checked: reading a value can run its own
// code (__index__), which could give e declared constraints or native
// integer variables in place, and the core's evaluation would then leave
// them out.
energy_t eval_sequence(const Expr &e, nb::sequence pairs) {
    Assignment a;
    nb_for_each_tuple_pair(pairs, "Expr.__call__",
                           [&](nb::handle key, nb::handle value) { nb_eval_collect(key, value, a); });
    check_evaluable(e);
    return evaluate(e, a);
}

energy_t eval_dict(const Expr &e, nb::dict pairs) {
    Assignment a;
    nb_for_each_pair(pairs, [&](nb::handle key, nb::handle value) { nb_eval_collect(key, value, a); });
    check_evaluable(e);
    return evaluate(e, a);
}

} // namespace

void bind_expr_eval_map(ExprClass &cls) {
    cls.def("__call__", &eval_sequence);
    cls.def("__call__", &eval_dict);
}

#else

// The base build evaluates against solutions only.
void bind_expr_eval_map(ExprClass &) {}

#endif

} // namespace zolvo::reg
