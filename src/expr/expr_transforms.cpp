// Transformations of expressions.  Each has two forms: the Expr method,
// which moves the core's result into the object's own core object (its
// handle, and so its hash, stays) and returns the very same object, and the
// module function, which lifts its operand (Var, Term, IntVar or int) to an
// expression and returns a new Expr, leaving the operand alone.  The two
// forms run different checks: the methods guard the object they change, the
// module functions guard only where the table of the operation asks for it.
//
// Every temporary core handle (lifts, owned replacements, the content a
// method moves out) lives in an Expr and is released on every path.
#include "expr/expr_parts.hpp"
#include "expr/guards.hpp"
#include "expr/scalar_ops.hpp"
#include "module/functions.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

namespace zolvo::reg {

namespace {

const char *const kBinarizeMessage =
    "binarize: constraint expressions are not supported \xE2\x80\x94 call expand_cons() first, then "
    "binarize the plain penalty form";

const char *const kReplaceKeyMessage =
    "replace(): a key must be a Var, an IntVar, or an integer-valued expression with an int value";

using CoreTransform = void *(*)(const void *);

// Lifting an operand of a module function to an expression.
// Integers arrive as the build's coefficient integers (constants, values for
// variable keys) or energy integers (values for integer-variable keys).
Expr lift(Var v) { return scalar::lift(v); }
Expr lift(IntVar iv) { return scalar::lift(iv); }
Expr lift(const Term &t) { return Expr(t); }
Expr lift_int(const coeff_t &k) { return Expr(scalar::widen(k)); }

// Member form: the core computes the result into a new object, whose
// content then moves into self's core object; self keeps its handle (and so
// its hash), and the old content is released with the new object's.
Expr &apply_in_place(Expr &self, CoreTransform fn) { return self.take_content(Expr(fn(self.handle))); }

Expr apply(const Expr &e, CoreTransform fn) { return Expr(fn(e.handle)); }

energy_t gcd_of(const Expr &e) {
    return core_int(zolvo_expr_gcd, e.handle);
}

void binarize_kind_check(const Expr &e) {
    const int32_t w = zolvo_expr_attr(e.handle);
    if (is_comparison_kind(w) || is_constraint_set_kind(w))
        throw std::runtime_error(kBinarizeMessage);
}

void expand_cons_check(const Expr &e) { nb_no_abs_relu_items(e, "expand_cons()"); }

// The substitution lists of one replace call, kept in step: variable ids and
// replacement handles.  A value that is the caller's Expr is kept referenced
// in `held` and its handle read only just before the core call: converting
// a later value can run Python code (__index__) that changes that Expr in
// place, and the call takes every value as it is once all are read.  The
// replacements the call makes itself live in `owned`.
class Substitution {
public:
    void add_dict(nb::dict mapping) {
        // Take every pair with strong references first, so that conversions
        // running Python code cannot pull a key or value away mid-way.
        std::vector<std::pair<nb::object, nb::object>> pairs;
        Py_ssize_t pos = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(mapping.ptr(), &pos, &key, &value))
            pairs.emplace_back(nb::borrow(key), nb::borrow(value));
        for (auto &[k, v] : pairs)
            add_pair(k, v);
    }

    void add_sequence(nb::sequence seq) {
        std::vector<nb::tuple> items;
        for (nb::handle item : seq)
            items.push_back(nb::cast<nb::tuple>(item));
        for (const nb::tuple &t : items) {
            if (nb::len(t) < 2)
                throw std::out_of_range("replace(): each pair needs a key and a value");
            add_pair(t[0], t[1]);
        }
    }

    Expr apply(const Expr &e) {
        for (const auto &[at, value] : held_)
            repl_[at] = nb::cast<const Expr &>(value).handle;
        return Expr(zolvo_expr_replace(e.handle, ids_.data(), repl_.data(), ids_.size()));
    }

private:
    std::vector<uint32_t> ids_;
    std::vector<const void *> repl_;
    std::vector<Expr> owned_;
    std::vector<std::pair<std::size_t, nb::object>> held_;

    void push_owned(uint32_t id, Expr value) {
        owned_.push_back(std::move(value));
        ids_.push_back(id);
        repl_.push_back(owned_.back().handle);
    }

    void add_pair(nb::handle key, nb::handle value) {
        if (nb::isinstance<Expr>(key) && PyLong_Check(value.ptr())) {
            const Expr &k = nb::cast<const Expr &>(key);
            if (zolvo_expr_attr(k.handle) >= 0) {
                add_varint_value(k, value);
                return;
            }
        }
        if (nb::isinstance<IntVar>(key)) {
            add_value(nb::cast<IntVar>(key).id, value, true);
            return;
        }
        if (!nb::isinstance<Var>(key))
            throw std::runtime_error(kReplaceKeyMessage);
        add_value(nb::cast<Var>(key).index, value, false);
    }

    // Each binary variable of the integer-valued key becomes the constant it
    // takes when the key equals the value.
    void add_varint_value(const Expr &key, nb::handle value) {
        const energy_t v = nb::cast<energy_t>(value);
        const uint64_t c = zolvo_varintelem_var_count(key.handle);
        std::vector<uint32_t> ids(c);
        EnergyItems values(c);
        (void)zolvo_varintelem_decompose(key.handle, CoreIntIn(v).get(), ids.data(),
                                         values.data());
        for (uint64_t i = 0; i < c; ++i)
            push_owned(ids[i], Expr(values.value(i)));
    }

    void add_value(uint32_t id, nb::handle value, bool int_var_key) {
        if (nb::isinstance<Expr>(value)) {
            held_.emplace_back(repl_.size(), nb::borrow(value));
            ids_.push_back(id);
            repl_.push_back(nullptr);
        } else if (nb::isinstance<Var>(value)) {
            push_owned(id, lift(nb::cast<Var>(value)));
        } else if (nb::isinstance<Term>(value)) {
            push_owned(id, lift(nb::cast<const Term &>(value)));
        } else if (nb::isinstance<IntVar>(value)) {
            // Taken as n + 0 is, whatever the key.
            push_owned(id, lift(nb::cast<IntVar>(value)));
        } else if (int_var_key) {
            push_owned(id, Expr(nb::cast<energy_t>(value)));
        } else {
            push_owned(id, lift_int(nb::cast<coeff_t>(value)));
        }
    }
};

Expr replaced_dict(const Expr &e, nb::dict mapping) {
    Substitution s;
    s.add_dict(std::move(mapping));
    return s.apply(e);
}

Expr replaced_sequence(const Expr &e, nb::sequence seq) {
    Substitution s;
    s.add_sequence(std::move(seq));
    return s.apply(e);
}

} // namespace

void bind_expr_transforms(ExprClass &cls) {
    constexpr auto self_ref = nb::rv_policy::reference;
    cls.def("simplify_as_binary", [](Expr &self) -> Expr & { return apply_in_place(self, zolvo_expr_simplify_as_binary); }, self_ref);
    cls.def("simplify", [](Expr &self) -> Expr & { return apply_in_place(self, zolvo_expr_simplify); }, self_ref);
    cls.def("simplify_as_spin", [](Expr &self) -> Expr & {
        nb_no_int_atoms(self, "simplify_as_spin");
        return apply_in_place(self, zolvo_expr_simplify_as_spin);
    }, self_ref);
    cls.def("sqr", [](Expr &self) -> Expr & {
        nb_no_declared(self, "sqr");
        return apply_in_place(self, zolvo_expr_sqr);
    }, self_ref);
    cls.def("gcd", [](const Expr &self) {
        nb_no_declared(self, "gcd");
        return gcd_of(self);
    });
    cls.def("spin_to_binary", [](Expr &self) -> Expr & {
        nb_no_declared(self, "spin_to_binary");
        nb_no_int_atoms(self, "spin_to_binary");
        return apply_in_place(self, zolvo_expr_spin_to_binary);
    }, self_ref);
    cls.def("binary_to_spin", [](Expr &self) -> Expr & {
        nb_no_declared(self, "binary_to_spin");
        nb_no_int_atoms(self, "binary_to_spin");
        return apply_in_place(self, zolvo_expr_binary_to_spin);
    }, self_ref);
    cls.def("reduce", [](Expr &self) -> Expr & {
        nb_no_declared(self, "reduce");
        nb_no_int_atoms(self, "reduce");
        return apply_in_place(self, zolvo_expr_reduce);
    }, self_ref);
    cls.def("binarize", [](Expr &self) -> Expr & {
        binarize_kind_check(self);
        return apply_in_place(self, zolvo_expr_binarize);
    }, self_ref);
    cls.def("expand_cons", [](Expr &self) -> Expr & {
        expand_cons_check(self);
        return apply_in_place(self, zolvo_expr_expand_cons);
    }, self_ref);
}

void fn_sqr_scalar(nb::module_ &m) {
    m.def("sqr", [](const Expr &e) {
        nb_no_declared(e, "sqr");
        return apply(e, zolvo_expr_sqr);
    });
    m.def("sqr", [](Var v) { return apply(lift(v), zolvo_expr_sqr); });
    m.def("sqr", [](const Term &t) { return apply(lift(t), zolvo_expr_sqr); });
    m.def("sqr", [](const coeff_t &k) { return apply(lift_int(k), zolvo_expr_sqr); });
}

void fn_scalar_transforms(nb::module_ &m) {
    // The simplifications take their operand by value: the binding library
    // hands them a clone, which they release.
    m.def("simplify_as_binary", [](Expr e) { return apply(e, zolvo_expr_simplify_as_binary); });
    m.def("simplify", [](Expr e) { return apply(e, zolvo_expr_simplify); });
    m.def("simplify_as_spin", [](Expr e) {
        nb_no_int_atoms(e, "simplify_as_spin");
        return apply(e, zolvo_expr_simplify_as_spin);
    });
    m.def("simplify_as_binary", [](const coeff_t &k) { return apply(lift_int(k), zolvo_expr_simplify_as_binary); });
    m.def("simplify", [](const coeff_t &k) { return apply(lift_int(k), zolvo_expr_simplify); });
    m.def("simplify_as_spin", [](const coeff_t &k) { return apply(lift_int(k), zolvo_expr_simplify_as_spin); });

    m.def("gcd", [](const Expr &e) { return gcd_of(e); });
    m.def("gcd", [](Var v) { return gcd_of(lift(v)); });
    m.def("gcd", [](const Term &t) { return gcd_of(lift(t)); });
    m.def("gcd", [](const coeff_t &k) { return gcd_of(lift_int(k)); });

    m.def("spin_to_binary", [](const Expr &e) {
        nb_no_int_atoms(e, "spin_to_binary");
        return apply(e, zolvo_expr_spin_to_binary);
    });
    m.def("spin_to_binary", [](Var v) { return apply(lift(v), zolvo_expr_spin_to_binary); });
    m.def("spin_to_binary", [](const Term &t) { return apply(lift(t), zolvo_expr_spin_to_binary); });
    m.def("spin_to_binary", [](const coeff_t &k) { return apply(lift_int(k), zolvo_expr_spin_to_binary); });

    m.def("binary_to_spin", [](const Expr &e) {
        nb_no_int_atoms(e, "binary_to_spin");
        return apply(e, zolvo_expr_binary_to_spin);
    });
    m.def("binary_to_spin", [](Var v) { return apply(lift(v), zolvo_expr_binary_to_spin); });
    m.def("binary_to_spin", [](const Term &t) { return apply(lift(t), zolvo_expr_binary_to_spin); });
    m.def("binary_to_spin", [](const coeff_t &k) { return apply(lift_int(k), zolvo_expr_binary_to_spin); });

    m.def("reduce", [](const Expr &e) {
        nb_no_declared(e, "reduce");
        nb_no_int_atoms(e, "reduce");
        return apply(e, zolvo_expr_reduce);
    });

    m.def("expand_cons", [](const Expr &e) {
        expand_cons_check(e);
        return apply(e, zolvo_expr_expand_cons);
    });
    m.def("expand_cons", [](const Term &t) { return apply(lift(t), zolvo_expr_expand_cons); });
    m.def("expand_cons", [](Var v) { return apply(lift(v), zolvo_expr_expand_cons); });

    // k is checked before the body, so a bad k is reported whatever f is.
    m.def("_abs_term", [](const Expr &f, int32_t k) {
        if (k != 1 && k != 2)
            throw std::invalid_argument("zolvo.abs(): k must be 1 or 2 (1 = |f| / max(0,f), 2 = squared)");
        nb_no_declared(f, "abs() body (the expression already carries declared constraints)");
        return Expr(zolvo_abs_term(f.handle, k));
    });
    m.def("_relu_term", [](const Expr &f, int32_t k) {
        if (k != 1 && k != 2)
            throw std::invalid_argument("zolvo.relu(): k must be 1 or 2 (1 = |f| / max(0,f), 2 = squared)");
        nb_no_declared(f, "relu() body (the expression already carries declared constraints)");
        return Expr(zolvo_relu_term(f.handle, k));
    });

    m.def("reduce", [](Var v) { return apply(lift(v), zolvo_expr_reduce); });
    m.def("reduce", [](const Term &t) { return apply(lift(t), zolvo_expr_reduce); });
    m.def("reduce", [](const coeff_t &k) { return apply(lift_int(k), zolvo_expr_reduce); });
}

void fn_replace(nb::module_ &m) {
    m.def("replace", &replaced_dict);
    m.def("replace", &replaced_sequence);

    // The member forms join class Expr here, after every other Expr method.
    nb::handle expr_type = nb::type<Expr>();
    nb::cpp_function_def(
        [](Expr &self, nb::dict mapping) -> Expr & {
            return self.take_content(replaced_dict(self, std::move(mapping)));
        },
        nb::scope(expr_type), nb::name("replace"), nb::is_method(), nb::rv_policy::reference);
    nb::cpp_function_def(
        [](Expr &self, nb::sequence seq) -> Expr & {
            return self.take_content(replaced_sequence(self, std::move(seq)));
        },
        nb::scope(expr_type), nb::name("replace"), nb::is_method(), nb::rv_policy::reference);
}

void fn_binarize(nb::module_ &m) {
    m.def("binarize", [](const Expr &e) {
        binarize_kind_check(e);
        return apply(e, zolvo_expr_binarize);
    });
    m.def("binarize", [](IntVar iv) { return apply(lift(iv), zolvo_expr_binarize); });
    m.def("binarize", [](Var v) { return apply(lift(v), zolvo_expr_binarize); });
    m.def("binarize", [](const Term &t) { return apply(lift(t), zolvo_expr_binarize); });
}

} // namespace zolvo::reg
