// Looking into the constraints an Expr carries, item by item through the
// core's item interface: the kind questions, the text of cons(), the checks
// against a solution and the bodies.  Nothing here changes the expression.
//
// A body the core hands out is owned by an Expr at once, so it is released on
// every path; out-records free their limbs when they go out of scope.
#include "expr/expr_parts.hpp"
#include "expr/guards.hpp"
#include "core_access/handle_checks.hpp"

#include <nanobind/stl/string.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zolvo::reg {

namespace {

// Number of allowed-value ranges cons() reads of one item.
constexpr uint64_t kAllowedCapacity = 64;

bool is_comparison_word(int32_t w) { return is_comparison_kind(w); }
bool is_constraint_set_word(int32_t w) { return is_constraint_set_kind(w); }

// One item as zolvo_cons_item_info reports it.
struct ItemInfo {
    Expr body;
    CoreIntOut weight, lo, hi;
    int32_t result = 0;

    ItemInfo(const Expr &e, uint64_t i) {
        void *raw = nullptr;
        result = zolvo_cons_item_info(e.handle, i, &raw, weight.ptr(), lo.ptr(), hi.ptr());
        body = Expr(raw);
    }
};

bool is_abs_relu(const Expr &e, uint64_t i, int32_t *k_out = nullptr) {
    int32_t k = 2, flag = kItemPlain;
    (void)zolvo_cons_item_shape(e.handle, i, &k, &flag);
    if (k_out != nullptr)
        *k_out = k;
    return flag != kItemPlain;
}

// The five values of one item under a solution.  The empty solution is
// refused only when an item is actually evaluated against it, so the
// messages about the expression come first.
struct ItemEval {
    CoreIntOut value, lower, upper, violation, weight;

    ItemEval(const Expr &e, uint64_t i, const Sol &sol, const char *who) {
        (void)zolvo_cons_item_eval(e.handle, i, nb_sol_handle(sol, who), value.ptr(), lower.ptr(),
                                   upper.ptr(), violation.ptr(), weight.ptr());
    }
    bool satisfied() const { return violation.value() == 0; }
};

// The extremes a bound is compared with to choose the text: the body's
// coefficient sums.  A sum past the energy type (terms kept apart whose
// sum does not fit, while the body's value does) lies beyond every bound:
// the negative sum below each, the positive sum above each.
struct SumSides {
    std::optional<energy_t> neg_sum, pos_sum; // absent: beyond every bound

    explicit SumSides(const Expr &body) {
        if (body.handle == nullptr) {
            neg_sum = energy_t(0);
            pos_sum = energy_t(0);
            return;
        }
        neg_sum = fitting(zolvo_expr_neg_sum, body);
        pos_sum = fitting(zolvo_expr_pos_sum, body);
    }
    bool above_neg_sum(const energy_t &lo) const { return !neg_sum || lo > *neg_sum; }
    bool below_pos_sum(const energy_t &hi) const { return !pos_sum || hi < *pos_sum; }

private:
    template <class Fn> static std::optional<energy_t> fitting(Fn fn, const Expr &body) {
        try {
            return core_int(fn, body.handle);
        } catch (const std::overflow_error &) {
            return std::nullopt;
        }
    }
};

// The text of one item.  A body the core reports as absent is read as the
// empty expression: its text "0" and both coefficient sums 0.
void render_item(std::ostringstream &out, const Expr &e, uint64_t i) {
    ItemInfo info(e, i);
    const bool has_body = info.body.handle != nullptr;
    const std::string body_text = has_body ? std::string(zolvo_expr_str(info.body.handle)) : std::string("0");
    if (info.result == 0) {
        out << body_text;
        return;
    }
    const energy_t weight = info.weight.value();
    const energy_t lo = info.lo.value();
    const energy_t hi = info.hi.value();
    const SumSides sums(info.body);
    int32_t k = 2;
    const bool abs_relu = is_abs_relu(e, i, &k);
    if (weight != 1)
        out << int_to_string(weight) << " * ";
    if (abs_relu) {
        out << (lo == hi ? "abs(" : "relu(") << body_text << ", " << k << ")";
        return;
    }
    out << "(";
    const int32_t open = zolvo_cons_item_open(e.handle, i);
    EnergyItems lower(kAllowedCapacity), upper(kAllowedCapacity);
    const uint64_t ranges = zolvo_cons_item_allowed(e.handle, i, lower.data(), upper.data(), kAllowedCapacity);
    if (ranges > 0) {
        out << body_text << " == {";
        const uint64_t shown = ranges < kAllowedCapacity ? ranges : kAllowedCapacity;
        for (uint64_t j = 0; j < shown; ++j) {
            if (j > 0)
                out << ", ";
            const energy_t a = lower.value(j), b = upper.value(j);
            out << int_to_string(a);
            if (a != b)
                out << ".." << int_to_string(b);
        }
        out << "}";
    } else if (open == kOpenHigh) { // as written: e >= lo, whatever its body became
        out << body_text << " >= " << int_to_string(lo);
    } else if (open == kOpenLow) {
        out << body_text << " <= " << int_to_string(hi);
    } else if (lo == hi) {
        out << body_text << " == " << int_to_string(lo);
    } else if (sums.above_neg_sum(lo) && !sums.below_pos_sum(hi)) {
        out << body_text << " >= " << int_to_string(lo);
    } else if (!sums.above_neg_sum(lo) && sums.below_pos_sum(hi)) {
        out << body_text << " <= " << int_to_string(hi);
    } else {
        out << int_to_string(lo) << " <= " << body_text << " <= " << int_to_string(hi);
    }
    out << ")";
}

std::string cons_text(const Expr &e) {
    const uint64_t count = zolvo_cons_item_count(e.handle);
    std::ostringstream out;
    for (uint64_t i = 0; i < count; ++i) {
        if (i > 0)
            out << "\n";
        render_item(out, e, i);
    }
    return out.str();
}

// Violated bound items, abs/relu items skipped, counted by the core, which
// decides on each body's exact value and needs no distance: an answer is
// never refused for a value on the way.  The solution is read only when
// there is a bound item to check.
uint64_t count_violated(const Expr &e, const Sol &sol, const char *who, const char *not_constraint) {
    const uint64_t count = zolvo_cons_item_count(e.handle);
    if (count == 0)
        throw std::runtime_error(not_constraint);
    for (uint64_t i = 0; i < count; ++i)
        if (!is_abs_relu(e, i))
            return zolvo_cons_violation_count(e.handle, nb_sol_handle(sol, who));
    return 0;
}

nb::list violations(const Expr &e, const Sol &sol) {
    const uint64_t count = zolvo_cons_item_count(e.handle);
    if (count == 0)
        throw std::runtime_error(
            "violations(): expression is not a constraint (use ==, <= or l <= expr <= u)");
    nb::list out;
    for (uint64_t i = 0; i < count; ++i) {
        if (is_abs_relu(e, i))
            continue;
        ItemEval item(e, i, sol, "violations");
        nb::dict d;
        d["value"] = nb::cast(item.value.value());
        d["lower"] = nb::cast(item.lower.value());
        d["upper"] = nb::cast(item.upper.value());
        d["violation"] = nb::cast(item.violation.value());
        d["weight"] = nb::cast(item.weight.value());
        d["satisfied"] = nb::bool_(item.satisfied());
        out.append(d);
    }
    return out;
}

// The body of a comparison, or the bodies of the bound items of a
// constraint set.  Bodies the core reports as absent are not handed out.
nb::object body_of(const Expr &e) {
    if (zolvo_expr_has_body(e.handle) != 0) {
        const void *borrowed = zolvo_exprexprelem_get_body(e.handle);
        if (borrowed != nullptr)
            return nb::cast(Expr(zolvo_expr_clone(borrowed)), nb::rv_policy::move);
    } else if (is_constraint_set_word(zolvo_expr_attr(e.handle))) {
        const uint64_t count = zolvo_cons_item_count(e.handle);
        nb::list bodies;
        for (uint64_t i = 0; i < count; ++i) {
            ItemInfo info(e, i);
            if (info.result != 0 && info.body.handle != nullptr)
                bodies.append(nb::cast(std::move(info.body), nb::rv_policy::move));
        }
        if (nb::len(bodies) > 0)
            return bodies;
    }
    throw nb::attribute_error("'Expr' object has no attribute 'body' (available on a "
                              "comparison/constrain(...) expression or a cons(...) wrapping "
                              "constraints)");
}

} // namespace

void bind_expr_cons_inspection(ExprClass &cls) {
    cls.def("is_varint", [](const Expr &e) { return zolvo_expr_attr(e.handle) >= 0; });
    cls.def("is_exprexpr", [](const Expr &e) { return is_comparison_word(zolvo_expr_attr(e.handle)); });
    cls.def("is_constraints", [](const Expr &e) { return is_constraint_set_word(zolvo_expr_attr(e.handle)); });
    cls.def("is_declared_cons", [](const Expr &e) { return zolvo_expr_is_declared(e.handle) != 0; });
    cls.def("cons", [](const Expr &e, const Sol &sol) {
        return zolvo_cons_violation_count(e.handle, nb_sol_handle(sol, "cons"));
    });
    cls.def("cons", [](const Expr &e) { return cons_text(e); });
    cls.def("violations", &violations);
    cls.def("violation_count", [](const Expr &e, const Sol &sol) {
        return count_violated(e, sol, "violation_count", "violation_count(): expression is not a constraint");
    });
    cls.def("is_feasible", [](const Expr &e, const Sol &sol) {
        return count_violated(e, sol, "is_feasible", "is_feasible(): expression is not a constraint") == 0;
    });
    cls.def_prop_ro("body", &body_of, nb::rv_policy::reference_internal);
}

} // namespace zolvo::reg
