// An expression multiplied by itself goes through the squaring path; it must
// give exactly what the product with a copy gives, and fail in the same cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "common/live_count.hpp"
#include "zolvo/zolvo_core.h"

namespace {

// A build-independent integer argument for the interface.
struct IntArg {
#if ZOLVO_INT_ABI_BIGINT
    zolvo_abi_bigint_t record{};
    // The record points at this member, so the pointer from get() is only good while this IntArg
    // lives; zero leaves the record value-initialised.
    uint64_t limb = 0;
    explicit IntArg(int64_t v) {
        if (v != 0) {
            limb = static_cast<uint64_t>(v < 0 ? -v : v);
            record = {v < 0 ? -1 : 1, 1, &limb};
        }
    }
    zolvo_int_in_t get() const { return &record; }
#elif ZOLVO_INT_ABI_FLAT128
    zolvo_flat_int128_t value{};
    explicit IntArg(int64_t v) {
        auto u = static_cast<unsigned __int128>(static_cast<__int128>(v));
        // Widening through __int128 sign-extends before the split into low and high 64-bit halves,
        // so -1 gives both halves all ones.
        value = {static_cast<uint64_t>(u), static_cast<uint64_t>(u >> 64)};
    }
    zolvo_int_in_t get() const { return value; }
#else
    int32_t value;
    // The narrowest build keeps 32 bits; every coefficient drawn below, at most 2^30 in size,
    // fits.
    explicit IntArg(int64_t v) : value(static_cast<int32_t>(v)) {}
    zolvo_int_in_t get() const { return value; }
#endif
};

// Owns one expression and destroys it on scope exit; copying is deleted so no handle is destroyed
// twice.
struct Handle {
    void *handle;
    explicit Handle(void *p) : handle(p) {}
    Handle(const Handle &) = delete;
    ~Handle() {
        if (handle)
            zolvo_expr_destroy(handle);
    }
};

std::string simplified_text(const void *e) {
    Handle s(zolvo_expr_simplify(e));
    // The returned string is built before s is destroyed; simplifying first lets two products be
    // compared by their text.
    return zolvo_expr_str(s.handle);
}

// Outcome of a product: its simplified text, or the kind of failure.
std::string outcome(void *left, const void *right) {
    // std::overflow_error is caught before std::exception so an overflow is told apart from other
    // failures.
    try {
        Handle product(zolvo_expr_mul_expr(left, right));
        return simplified_text(product.handle);
    } catch (const std::overflow_error &) {
        return "overflow";
    } catch (const std::exception &e) {
        return std::string("error: ") + e.what();
    }
}

std::string in_place_outcome(void *target, const void *other) {
    try {
        // With target equal to other this squares target in place.
        zolvo_expr_imul_expr(target, other);
        return simplified_text(target);
    } catch (const std::overflow_error &) {
        return "overflow";
    } catch (const std::exception &e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace

TEST(SelfProduct, EqualsProductWithACopy) {
    uint32_t vars[5];
    for (int i = 0; i < 5; ++i)
        vars[i] = zolvo_new_var(("sp" + std::to_string(i)).c_str());
    std::mt19937_64 rng(11);
    // Small coefficients, and coefficients near the limit of the narrowest
    // build, where a doubled cross term no longer fits.
    const int64_t limits[] = {9, 46340, 1 << 30};
    // Counted before any round so the final check also catches objects left by rounds that failed.
    const int64_t before = zolvo_test_live_objects();
    for (int64_t limit : limits) {
        std::uniform_int_distribution<int64_t> coeff(-limit, limit);
        for (int round = 0; round < 40; ++round) {
            // The constant term is reduced into -9..9; each expression gets one to four more
            // terms.
            Handle e(zolvo_expr_create_int(IntArg(coeff(rng) % 10).get()));
            const int terms = 1 + static_cast<int>(rng() % 4);
            for (int t = 0; t < terms; ++t) {
                uint32_t v = vars[rng() % 5] | (rng() % 4 == 0 ? 0x80000000u : 0u);
                zolvo_expr_iadd_raw_term(e.handle, IntArg(coeff(rng)).get(), &v, 1);
            }
            Handle copy(zolvo_expr_clone(e.handle));
            const std::string expected = outcome(e.handle, copy.handle);
            // Passing the same handle twice takes the squaring path; the copy gives the plain
            // product to compare with.
            EXPECT_EQ(outcome(e.handle, e.handle), expected) << zolvo_expr_str(e.handle);

            // Separate clones are needed because in-place multiplication changes its target, and
            // both sides must start from the same value.
            Handle target(zolvo_expr_clone(e.handle)), target_copy(zolvo_expr_clone(e.handle));
            Handle other(zolvo_expr_clone(e.handle));
            const std::string in_place_expected = in_place_outcome(target_copy.handle, other.handle);
            EXPECT_EQ(in_place_outcome(target.handle, target.handle), in_place_expected) << zolvo_expr_str(e.handle);
        }
    }
    EXPECT_EQ(zolvo_test_live_objects(), before);
}
