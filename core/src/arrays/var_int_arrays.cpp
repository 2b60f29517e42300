/*
 * Builds and combines the variable and integer arrays: fresh named binary variables, joins along
 * an axis, element-wise integer arithmetic, decoding one-hot runs, and text. concat_plan holds the
 * join geometry shared with concat_exprs. It validates both shapes and reduces a join to outer
 * repeats of two contiguous blocks, one from each array. Results stay in a unique_ptr until
 * complete and are returned as raw pointers.
 */
#include "arrays/var_int_arrays.hpp"

#include <memory>

#include "algebra/registry.hpp"
#include "zolvo/nested_text.hpp"

namespace zolvo::core {

void check_binary_literal(uint32_t word) {
    if (word & kIntBit)
        throw std::invalid_argument("zolvo: a variable array holds binary literals only, not word " +
                                    std::to_string(word));
}

VarArray *create_named_vars(const std::string &name, Shape shape) {
    // The registry refuses more than its index space, but the names would be
    // built first: refuse an impossible count before allocating them.
    if (shape.total > kIndexMask)
        throw std::length_error("zolvo: too many binary variables");
    auto r = std::make_unique<VarArray>(std::move(shape));
    const Shape &s = r->shape;
    const std::vector<uint64_t> st = s.strides();
    // The registry gives s.total consecutive ids starting at first, so element k gets id first +
    // k. Its name is position_name of k, such as x[1][2].
    const uint32_t first =
        registry::new_vars(s.total, [&](uint64_t k) { return position_name(name, s, st, k); });
    r->ids.resize(s.total);
    for (uint64_t k = 0; k < s.total; ++k)
        r->ids[k] = first + static_cast<uint32_t>(k);
    return r.release();
}

// Example: a (2, 3, 4) and b (2, 5, 4) on axis 1 give shape (2, 8, 4), outer 2, inner 4, block_a
// 12 and block_b 20.
ConcatPlan concat_plan(const Shape &a, const Shape &b, int32_t axis, const char *what) {
    if (a.ndim() != b.ndim())
        throw std::invalid_argument(std::string("zolvo: ") + what + ": arrays of " + std::to_string(a.ndim()) +
                                    " and " + std::to_string(b.ndim()) + " axes cannot be joined");
    const uint64_t ax = check_axis(axis, a.ndim(), what);
    for (uint64_t d = 0; d < a.ndim(); ++d)
        if (d != ax && a.ext[d] != b.ext[d])
            throw std::invalid_argument(std::string("zolvo: ") + what + ": shapes " + a.str() + " and " +
                                        b.str() + " differ off the joining axis");
    std::vector<uint64_t> e = a.ext;
    // Only the joining extent's sum is checked here; the Shape constructor then checks the full
    // product.
    if (__builtin_add_overflow(a.ext[ax], b.ext[ax], &e[ax]))
        throw std::overflow_error("zolvo: array shape too large (the element count overflows)");
    ConcatPlan p;
    p.shape = Shape(std::move(e));
    uint64_t inner = 1, outer = 1;
    for (uint64_t d = 0; d < ax; ++d)
        outer *= a.ext[d];
    for (uint64_t d = ax + 1; d < a.ndim(); ++d)
        inner *= a.ext[d];
    // outer is 0 for an empty result, so the loops that copy outer times two blocks copy nothing.
    p.outer = p.shape.total == 0 ? 0 : outer;
    p.block_a = a.ext[ax] * inner;
    p.block_b = b.ext[ax] * inner;
    return p;
}

VarArray *concat_vars(const VarArray &a, const VarArray &b, int32_t axis) {
    const ConcatPlan p = concat_plan(a.shape, b.shape, axis, "concat");
    auto r = std::make_unique<VarArray>(p.shape);
    r->ids.reserve(p.shape.total);
    for (uint64_t o = 0; o < p.outer; ++o) {
        // Ids are copied as they stand, so a variable present in both arrays appears twice in the
        // result.
        r->ids.insert(r->ids.end(), a.ids.begin() + o * p.block_a, a.ids.begin() + (o + 1) * p.block_a);
        r->ids.insert(r->ids.end(), b.ids.begin() + o * p.block_b, b.ids.begin() + (o + 1) * p.block_b);
    }
    return r.release();
}

// ---- integer arrays -------------------------------------------------------------

IntArray *int_elementwise(const IntArray &a, const IntArray &b, char op) {
    // Only the message depends on op. Any op other than '+' or '-' is treated as multiplication.
    check_same_shape(a.shape, b.shape, op == '+' ? "int array + int array"
                                       : op == '-' ? "int array - int array"
                                                   : "int array * int array");
    auto r = std::make_unique<IntArray>(a.shape);
    r->vals.reserve(a.vals.size());
    for (size_t k = 0; k < a.vals.size(); ++k) {
        const coeff_t &x = a.vals[k], &y = b.vals[k];
        // Each element goes through the checked add, sub or mul with a description of the
        // operation.
        r->vals.push_back(op == '+'   ? add<coeff_t>(x, y, "an integer array sum")
                          : op == '-' ? sub<coeff_t>(x, y, "an integer array difference")
                                      : mul<coeff_t>(x, y, "an integer array product"));
    }
    return r.release();
}

IntArray *onehot_to_int(const IntArray &a, int32_t axis) {
    const uint64_t ax = check_axis(axis, a.shape.ndim(), "onehot_to_int");
    const uint64_t len = a.shape.ext[ax];
    uint64_t inner = 1;
    for (uint64_t d = ax + 1; d < a.shape.ndim(); ++d)
        inner *= a.shape.ext[d];
    auto r = std::make_unique<IntArray>(a.shape.without(ax));
    // Each output starts at -1, which it keeps unless its run along the axis is one-hot.
    r->vals.assign(r->shape.total, coeff_t(-1));
    // Output position q = (outer o, inner i) reads a[o][j][i] for j along the axis.
    for (uint64_t q = 0; q < r->shape.total; ++q) {
        const uint64_t o = q / inner, i = q % inner;
        int64_t hot = -1;
        bool valid = true;
        // A run is valid only with exactly one 1 and every other entry 0. A second 1 or any other
        // value stops the scan. Example: (0, 1, 0) gives 1, while (0, 0, 0), (1, 1, 0) and an
        // empty axis give -1.
        for (uint64_t j = 0; j < len && valid; ++j) {
            const coeff_t &v = a.vals[(o * len + j) * inner + i];
            if (v == 1 && hot < 0)
                hot = static_cast<int64_t>(j);
            else if (v != 0)
                valid = false;
        }
        if (valid && hot >= 0) {
            // With 32-bit coefficients, an index above INT32_MAX cannot be stored, so it is
            // reported as an overflow.
            if constexpr (kCoeffBits == 32) {
                if (hot > INT32_MAX)
                    overflow("onehot_to_int");
            }
            r->vals[q] = coeff_t(hot);
        }
    }
    return r.release();
}

std::string int_text(const IntArray &a) {
    // A rank-0 array prints its single value bare. Otherwise nested_text walks the extents with
    // strides, writing braces with ',' between entries.
    if (a.shape.ndim() == 0)
        return to_string(energy_t(a.vals[0]));
    return nested_text(a.shape.ext, a.shape.strides(), 0, '{', '}', ",",
                       [&](uint64_t p) { return to_string(energy_t(a.vals[p])); });
}

} // namespace zolvo::core
