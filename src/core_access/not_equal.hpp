// The refusal of `!=` where there is no not-equal constraint.
//
// A class that defines `==` but no `!=` gets Python's default, which negates
// the truth of the `==` result: for a constraint (an Expr or an array of
// them, always true) that is a plain False or True, and the constraint is
// silently lost from a model written as `w * (e != k)`.  Such classes get a
// `__ne__` that refuses with TypeError "<word> != ...: not supported ...".
// A class whose `!=` is a real identity test for one operand kind (Var with
// Var, IntVar with IntVar) registers that overload first; the refusal,
// taking any operand (None included), then answers the rest.
#pragma once

#include <string>

#include <nanobind/nanobind.h>

namespace zolvo {

namespace nb = nanobind;

template <class Class> void nb_refuse_not_equal(Class &cls, const char *word) {
    const std::string message = std::string(word) +
                                " != ...: not supported (there is no not-equal constraint); "
                                "use ==, <= or >=";
    cls.def(
        "__ne__",
        [message](nb::handle, nb::handle) -> nb::object { throw nb::type_error(message.c_str()); },
        nb::arg().none());
}

} // namespace zolvo
