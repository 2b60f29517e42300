#include "solve/search_params.hpp"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include <nanobind/stl/string.h>

#include "core_access/params.hpp"
#include "core_access/py_int_text.hpp"
#include "core_access/py_int_value.hpp"

namespace zolvo {

std::string nb_param_key(nb::handle key) {
    std::string text = nb::cast<std::string>(key);
    core_text_arg(text, "search(): a parameter key");
    return text;
}

namespace {

// A float target keeps the value it holds.  Its str() is the shortest text
// that reads back as the same double, and the target's text is read exactly
// (4.611686018427388e+18 is not 2**62); the two have the same floor below
// 2**53, and past it every float is an integer, passed as the one it is.
// (PyFloat_AsDouble reads a float, or a subclass, without calling its
// __float__.)
bool is_float_beyond_exact_text(nb::handle value) {
    if (!PyFloat_Check(value.ptr()))
        return false;
    const double v = PyFloat_AsDouble(value.ptr());
    return std::isfinite(v) && std::fabs(v) >= 0x1p53;
}

} // namespace

std::string nb_param_value(nb::handle value, const char *who, const std::string &key) {
    std::string text;
    if (PyUnicode_Check(value.ptr())) {
        text = nb::cast<std::string>(value);
    } else if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
        // An int subclass stands for its value, whatever its own __str__
        // says; a bool keeps its text ("True").
        nb::object exact = nb::steal(int_value(value.ptr()));
        if (!exact.is_valid())
            throw std::bad_alloc();
        text = int_decimal_text(exact);
    } else if (key == "target_energy" && is_float_beyond_exact_text(value)) {
        nb::object whole = nb::steal(PyLong_FromDouble(PyFloat_AsDouble(value.ptr())));
        if (!whole.is_valid())
            throw nb::python_error();
        text = int_decimal_text(whole);
    } else {
        text = nb::cast<std::string>(nb::str(value));
    }
    core_text_arg(text, (std::string(who) + ": parameter '" + key + "'").c_str());
    return text;
}

void nb_int_param_guard(uint64_t int_var_count, const char *who, const char *key) {
    if (int_var_count == 0)
        return;
    static const char *const kIntegerKeys[] = {"seed",          "threads",          "topk_sols",
                                               "time_limit",    "target_energy",    "best_energy_sols",
                                               "enable_default_callback"};
    for (const char *allowed : kIntegerKeys)
        if (std::strcmp(key, allowed) == 0)
            return;
    throw std::runtime_error(std::string(who) + ": parameter '" + key +
                             "' is not supported for native integer models yet");
}

} // namespace zolvo
