#include "core_access/py_int_text.hpp"

#include <cstddef>
#include <map>

#include <nanobind/stl/string.h>

namespace zolvo {


namespace {

// Halves of at most this many bits are converted by decimal.Decimal(int)
// directly (quadratic in its length, short here).
constexpr std::size_t kLeafBits = 128;

// The conversion of one magnitude: `context` is a decimal context of the
// widest precision and exponent range, with Inexact trapped, so every sum
// and product is exact or fails loudly; `powers` keeps Decimal(2**w).
class DecimalJoin {
public:
    DecimalJoin() : decimal_(nb::module_::import_("decimal")) {
        nb::dict options;
        options["prec"] = decimal_.attr("MAX_PREC");
        options["Emax"] = decimal_.attr("MAX_EMAX");
        options["Emin"] = decimal_.attr("MIN_EMIN");
        nb::list traps;
        traps.append(decimal_.attr("Inexact"));
        options["traps"] = traps;
        context_ = decimal_.attr("Context")(**options);
        add_ = context_.attr("add");
        multiply_ = context_.attr("multiply");
    }

    // Decimal(n) for a non-negative int n below 2**bits.
    nb::object of(nb::handle n, std::size_t bits) {
        if (bits <= kLeafBits)
            return decimal_.attr("Decimal")(n);
        if (PyErr_CheckSignals() != 0)
            throw nb::python_error();
        const std::size_t low_bits = bits / 2;
        nb::object shift = nb::int_(low_bits);
        nb::object high = nb::steal(PyNumber_Rshift(n.ptr(), shift.ptr()));
        if (!high.is_valid())
            throw nb::python_error();
        nb::object high_part = nb::steal(PyNumber_Lshift(high.ptr(), shift.ptr()));
        if (!high_part.is_valid())
            throw nb::python_error();
        nb::object low = nb::steal(PyNumber_Subtract(n.ptr(), high_part.ptr()));
        if (!low.is_valid())
            throw nb::python_error();
        high_part = nb::object();
        nb::object high_decimal = multiply_(of(high, bits - low_bits), power_of_two(low_bits));
        return add_(of(low, low_bits), high_decimal);
    }

private:
    nb::object decimal_, context_, add_, multiply_;
    std::map<std::size_t, nb::object> powers_;

    // Decimal(2**w), each power built once from smaller ones.
    nb::object power_of_two(std::size_t w) {
        auto found = powers_.find(w);
        if (found != powers_.end())
            return found->second;
        nb::object power;
        if (w <= kLeafBits) {
            nb::object one = nb::int_(1), shift = nb::int_(w);
            nb::object two_to_w = nb::steal(PyNumber_Lshift(one.ptr(), shift.ptr()));
            if (!two_to_w.is_valid())
                throw nb::python_error();
            power = decimal_.attr("Decimal")(two_to_w);
        } else if (auto previous = powers_.find(w - 1); previous != powers_.end()) {
            power = add_(previous->second, previous->second);
        } else {
            power = multiply_(power_of_two(w / 2), power_of_two(w - w / 2));
        }
        powers_.emplace(w, power);
        return power;
    }
};

} // namespace

std::string int_decimal_text(nb::handle exact) {
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(exact.ptr(), &overflow);
    if (overflow == 0) {
        if (small == -1 && PyErr_Occurred() != nullptr)
            throw nb::python_error();
        return std::to_string(small);
    }
    nb::object magnitude = nb::steal(PyNumber_Absolute(exact.ptr()));
    if (!magnitude.is_valid())
        throw nb::python_error();
    const std::size_t bits = nb::cast<std::size_t>(magnitude.attr("bit_length")());
    nb::object decimal = DecimalJoin().of(magnitude, bits);
    std::string digits = nb::cast<std::string>(nb::str(decimal));
    return overflow < 0 ? "-" + digits : digits;
}

} // namespace zolvo
