/*
 * Implements Shape's construction, strides and naming, plus the argument checks the array
 * functions share. The constructor makes the element count safe: it multiplies every nonzero
 * extent with checked_mul, so total and the strides later built from the same extents cannot wrap.
 * The check functions throw standard exceptions whose messages carry the caller's operation name.
 */
#include "arrays/shape.hpp"

namespace zolvo::core {

uint64_t checked_mul(uint64_t a, uint64_t b) {
    uint64_t r;
    // The builtin stores the product and reports whether it overflowed, and an overflow becomes
    // std::overflow_error.
    if (__builtin_mul_overflow(a, b, &r))
        throw std::overflow_error("zolvo: array shape too large (the element count overflows)");
    return r;
}

Shape::Shape(std::vector<uint64_t> extents) : ext(std::move(extents)) {
    // A zero extent anywhere makes the count 0, but the other extents must
    // still multiply without overflow: the strides are built from them.
    uint64_t t = 1, nonzero = 1;
    for (uint64_t e : ext) {
        if (e == 0)
            t = 0;
        else
            nonzero = checked_mul(nonzero, e);
    }
    // Example: (3, 0, 5) gives total 0, yet 3 * 5 is still checked.
    total = t == 0 ? 0 : nonzero;
}

Shape Shape::from(const uint64_t *shape, uint64_t ndim) {
    if (ndim > 0 && shape == nullptr)
        throw std::invalid_argument("zolvo: null shape with a nonzero number of axes");
    return Shape(std::vector<uint64_t>(shape, shape + ndim));
}

uint64_t Shape::at(int32_t axis) const { return ext[check_axis(axis, ndim(), "shape_at")]; }

std::vector<uint64_t> Shape::strides() const {
    std::vector<uint64_t> s(ext.size(), 1);
    // A zero extent counts as 1, so strides stay nonzero. For example, (2, 3, 4) gives (12, 4, 1)
    // and (2, 0, 4) gives (4, 4, 1).
    for (size_t a = ext.size(); a-- > 1;)
        s[a - 1] = s[a] * (ext[a] == 0 ? 1 : ext[a]);
    return s;
}

Shape Shape::without(uint64_t axis) const {
    std::vector<uint64_t> e = ext;
    e.erase(e.begin() + static_cast<std::ptrdiff_t>(axis));
    return Shape(std::move(e));
}

std::string Shape::str() const {
    std::string s = "(";
    for (size_t i = 0; i < ext.size(); ++i) {
        if (i)
            s += ", ";
        s += std::to_string(ext[i]);
    }
    // A one-axis shape prints with a trailing comma, as (5,).
    if (ext.size() == 1)
        s += ",";
    return s + ")";
}

std::string position_name(const std::string &name, const Shape &s, const std::vector<uint64_t> &strides,
                          uint64_t k) {
    std::string n = name;
    // The index on axis a is k / strides[a] % ext[a]. For example, shape (2, 3) and k 4 give
    // name[1][1].
    for (size_t a = 0; a < s.ext.size(); ++a) {
        n.push_back('[');
        n.append(std::to_string(k / strides[a] % s.ext[a]));
        n.push_back(']');
    }
    return n;
}

uint64_t check_axis(int32_t axis, uint64_t ndim, const char *what) {
    // A negative axis is refused, not counted from the end.
    if (axis < 0 || static_cast<uint64_t>(axis) >= ndim)
        throw std::out_of_range(std::string("zolvo: ") + what + ": axis " + std::to_string(axis) +
                                " is outside an array of " + std::to_string(ndim) + " axes");
    return static_cast<uint64_t>(axis);
}

void check_index(uint64_t index, uint64_t total, const char *what) {
    if (index >= total)
        throw std::out_of_range(std::string("zolvo: ") + what + ": index " + std::to_string(index) +
                                " is outside an array of " + std::to_string(total) + " elements");
}

void check_same_shape(const Shape &a, const Shape &b, const char *what) {
    if (a != b)
        throw std::invalid_argument(std::string("zolvo: ") + what + ": shapes " + a.str() + " and " +
                                    b.str() + " differ");
}

} // namespace zolvo::core
