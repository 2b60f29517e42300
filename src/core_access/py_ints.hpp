// The module's casters at the Python boundary: between Python int and the
// coefficient and energy types, the machine-integer caster, a binary
// variable's value, and (from py_sequence_caster.hpp) the sequence caster.
// The 128-bit and arbitrary-precision integers cross by their magnitude
// (py_int_magnitude.hpp); which objects stand for an integer is
// py_int_value.hpp's rule.  Every source of the module reads this header
// first, through the precompiled header module/pch.hpp (a later include of
// it fails to compile when a source has used one of these casters already).
#pragma once

#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

#include <nanobind/nanobind.h>

#include "core_access/ints.hpp"
#include "core_access/py_int_magnitude.hpp"
#include "core_access/py_int_value.hpp"
#include "core_access/py_sequence_caster.hpp"

namespace zolvo {

// The 64- and 32-bit builds read integers with the binding library's own
// conversion, which in its converting pass takes NumPy's integers too; the
// 128-bit and arbitrary-precision casters below take Python ints only.
inline constexpr bool kTakesNumpyIntegers = ZOLVO_COEFF_BITS == 64 || ZOLVO_COEFF_BITS == 32;

// A count, extent, index or position that Python hands over as an unsigned
// 64-bit value.  Its own type, not uint64_t, so that the module's caster
// below can read it by the whole-value rule: the binding library's own
// sources cast size_t (= uint64_t) with its caster, and a second definition
// of that one would break the one-definition rule across the link.
struct PyCount {
    uint64_t value;
};

// A binary variable's value as Sol.set takes it, a signed 64-bit integer
// read by the build's rule for integers (where only Python ints are taken,
// only they are), so that set(x, v) and set({x: v}) take the same integers.
// A bool is the exception: set(x, v) has an overload of its own that takes
// one in every build, while the dict and pair forms read it here, as an
// integer only where the build takes a bool as one (not in bigint_deg2 and
// int128_wide_any).  An int64_t parameter would not do: it is read as an
// index is, by the same rule in every build.
struct BinaryValue {
    int64_t value;
};

// The wide integers' magnitudes, in linear time.
inline IntMagnitude magnitude_of(const cpp_int &v) {
    IntMagnitude out;
    out.negative = v < 0;
    if (!v.is_zero())
        boost::multiprecision::export_bits(v, std::back_inserter(out.limbs), 64, false);
    return out;
}

inline bool from_magnitude(const IntMagnitude &magnitude, cpp_int &out) noexcept {
    try {
        out = 0;
        const uint64_t *limbs = magnitude.limbs.data();
        if (!magnitude.limbs.empty())
            boost::multiprecision::import_bits(out, limbs, limbs + magnitude.limbs.size(), 64, false);
        if (magnitude.negative)
            out = -out;
    } catch (...) {
        return false;
    }
    return true;
}

inline IntMagnitude magnitude_of(__int128 v) {
    const unsigned __int128 bits = v < 0 ? ~static_cast<unsigned __int128>(v) + 1 : static_cast<unsigned __int128>(v);
    return {v < 0, {static_cast<uint64_t>(bits), static_cast<uint64_t>(bits >> 64)}};
}

inline bool from_magnitude(const IntMagnitude &magnitude, __int128 &out) noexcept {
    if (magnitude.limbs.size() > 2)
        return false;
    unsigned __int128 bits = 0;
    for (std::size_t limb = magnitude.limbs.size(); limb-- > 0;)
        bits = bits << 64 | magnitude.limbs[limb];
    const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 127;
    if (bits > limit || (bits == limit && !magnitude.negative))
        return false;
    out = magnitude.negative ? static_cast<__int128>(~bits + 1) : static_cast<__int128>(bits);
    return true;
}

} // namespace zolvo

namespace nanobind::detail {

// Every machine-integer parameter and cast of the module (coefficients of the
// 64- and 32-bit builds, counts, indices, axes, extents as PyCount): the
// binding library's own conversion, except that an int subclass (and bool)
// is read by its value, never through its own __int__, and a value int()
// would truncate (Fraction(3, 2), Decimal("1.5"), np.float32(1.5)) does not
// match, exactly as a float does not.  Exact ints, text and whatever int()
// reads without __int__ take the binding library's path unchanged; NumPy
// integers convert as before, their __index__ vouching for the value.
template <class T> struct whole_int_caster {
    NB_TYPE_CASTER(T, const_name("int"))

    bool from_python(handle src, uint8_t flags, cleanup_list *) noexcept {
        PyObject *obj = src.ptr();
        if (NB_LIKELY(PyLong_CheckExact(obj)) || !(flags & static_cast<uint8_t>(cast_flags::convert)))
            return load(obj, flags, &value);
        if (PyObject *exact = zolvo::int_value(obj)) {
            const bool ok = load(exact, 0, &value);
            Py_DECREF(exact);
            return ok;
        }
        if (!zolvo::int_may_truncate(obj))
            return load(obj, flags, &value);
        PyObject *number = PyNumber_Long(obj);
        if (number == nullptr) {
            PyErr_Clear();
            return false;
        }
        const bool ok = zolvo::is_whole_value(obj, number) && load(number, 0, &value);
        Py_DECREF(number);
        return ok;
    }

    static handle from_cpp(T v, rv_policy, cleanup_list *) noexcept {
        if constexpr (std::is_same_v<T, zolvo::PyCount>)
            return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v.value));
        else if constexpr (std::is_signed_v<T>)
            return PyLong_FromLongLong(static_cast<long long>(v));
        else
            return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
    }

private:
    static bool load(PyObject *obj, uint8_t flags, T *out) noexcept {
        if constexpr (std::is_same_v<T, int64_t>)
            return load_i64(obj, flags, out);
        else if constexpr (std::is_same_v<T, int32_t>)
            return load_i32(obj, flags, out);
        else if constexpr (std::is_same_v<T, uint32_t>)
            return load_u32(obj, flags, out);
        else
            return load_u64(obj, flags, &out->value);
    }
};

// uint64_t (size_t) itself is left to the binding library (see PyCount): the
// module's unsigned 64-bit parameters and casts name PyCount instead.
template <> struct type_caster<int64_t, int> : whole_int_caster<int64_t> {};
template <> struct type_caster<int32_t, int> : whole_int_caster<int32_t> {};
template <> struct type_caster<uint32_t, int> : whole_int_caster<uint32_t> {};
template <> struct type_caster<zolvo::PyCount> : whole_int_caster<zolvo::PyCount> {};

// The build's wide integer (cpp_int, or __int128 in the fixed-width builds)
// from and to Python int, the same in both dispatch passes: only an int
// matches (a subclass by its value), bool declines, a value past the type
// does not match.  A value that fits a long long crosses directly, any other
// by its magnitude.
template <class Wide> struct wide_int_caster {
    NB_TYPE_CASTER(Wide, const_name("int"))

    bool from_python(handle src, uint8_t, cleanup_list *) noexcept {
        if (PyBool_Check(src.ptr()))
            return false;
        PyObject *exact = zolvo::int_value(src.ptr());
        if (exact == nullptr)
            return false;
        int overflow = 0;
        const long long small = PyLong_AsLongLongAndOverflow(exact, &overflow);
        bool ok = overflow == 0;
        if (ok) {
            value = small;
        } else {
            zolvo::IntMagnitude magnitude;
            ok = zolvo::int_magnitude(exact, magnitude) && zolvo::from_magnitude(magnitude, value);
        }
        Py_DECREF(exact);
        return ok;
    }

    static handle from_cpp(const Wide &v, rv_policy, cleanup_list *) noexcept {
        if (v >= std::numeric_limits<long long>::min() && v <= std::numeric_limits<long long>::max())
            return PyLong_FromLongLong(static_cast<long long>(v));
        try {
            const zolvo::IntMagnitude magnitude = zolvo::magnitude_of(v);
            return zolvo::int_from_magnitude(magnitude.negative, magnitude.limbs.data(), magnitude.limbs.size());
        } catch (...) {
            return PyErr_NoMemory();
        }
    }
};

#if ZOLVO_INT_ABI_BIGINT
template <> struct type_caster<zolvo::cpp_int> : wide_int_caster<zolvo::cpp_int> {};
#else
template <> struct type_caster<__int128, int> : wide_int_caster<__int128> {};
#endif

// A binary variable's value: in the builds that take more than Python ints,
// by the coefficients' rule at signed 64 bits; in the others as the build's
// wide integer (Wide), which must then lie within signed 64 bits.
template <class Wide> struct binary_value_caster {
    NB_TYPE_CASTER(zolvo::BinaryValue, const_name("int"))

    bool from_python(handle src, uint8_t flags, cleanup_list *cleanup) noexcept {
        if constexpr (zolvo::kTakesNumpyIntegers) {
            make_caster<int64_t> narrow;
            if (!narrow.from_python(src, flags, cleanup))
                return false;
            value.value = narrow.value;
        } else {
            // An exact int needs no wide integer on its way.
            if (PyLong_CheckExact(src.ptr())) {
                int overflow = 0;
                const long long v = PyLong_AsLongLongAndOverflow(src.ptr(), &overflow);
                if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
                    PyErr_Clear();
                    return false;
                }
                value.value = v;
                return true;
            }
            make_caster<Wide> wide;
            if (!wide.from_python(src, flags, cleanup))
                return false;
            if (wide.value < std::numeric_limits<int64_t>::min() || wide.value > std::numeric_limits<int64_t>::max())
                return false;
            value.value = static_cast<int64_t>(wide.value);
        }
        return true;
    }

    static handle from_cpp(zolvo::BinaryValue v, rv_policy, cleanup_list *) noexcept {
        return PyLong_FromLongLong(static_cast<long long>(v.value));
    }
};

template <> struct type_caster<zolvo::BinaryValue> : binary_value_caster<zolvo::energy_t> {};

} // namespace nanobind::detail
