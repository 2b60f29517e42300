// The build's integers at the core border: the base build's abi_bigint
// records, the fixed-width builds' decimal parse and format of 128-bit
// values, the interface integers handed to one core call, and the checked
// coefficient arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core_access/ints.hpp"

namespace {

#if ZOLVO_INT_ABI_BIGINT

using zolvo::abi_bigint;
using zolvo::cpp_int;

cpp_int pow2(unsigned bits) { return cpp_int(1) << bits; }

std::vector<uint64_t> limbs_of(const abi_bigint &r) {
    return r.limbs == nullptr ? std::vector<uint64_t>{}
                              : std::vector<uint64_t>(r.limbs, r.limbs + r.nlimbs);
}

struct RecordCase {
    const char *name;
    cpp_int value;
    int32_t sign;
    std::vector<uint64_t> limbs;
};

class AbiBigintRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(AbiBigintRecord, BuildsTheRecordAndReadsItBack) {
    const RecordCase &c = GetParam();
    abi_bigint record(c.value);
    EXPECT_EQ(record.sign, c.sign);
    EXPECT_EQ(record.nlimbs, c.limbs.size());
    EXPECT_EQ(limbs_of(record), c.limbs);
    if (c.limbs.empty()) {
        EXPECT_EQ(record.limbs, nullptr) << "zero must not allocate";
    }
    EXPECT_EQ(static_cast<cpp_int>(record), c.value);
}

const uint64_t kMax64 = UINT64_MAX;

INSTANTIATE_TEST_SUITE_P(
    Cases, AbiBigintRecord,
    testing::Values(
        RecordCase{"zero", 0, 0, {}},
        RecordCase{"one", 1, 1, {1}},
        RecordCase{"minus_one", -1, -1, {1}},
        RecordCase{"two_pow_64", pow2(64), 1, {0, 1}},
        RecordCase{"minus_two_pow_64_plus_one", -(pow2(64) - 1), -1, {kMax64}},
        RecordCase{"two_pow_64_minus_one", pow2(64) - 1, 1, {kMax64}},
        RecordCase{"two_pow_63", pow2(63), 1, {uint64_t(1) << 63}},
        RecordCase{"two_pow_128_minus_one", pow2(128) - 1, 1, {kMax64, kMax64}},
        RecordCase{"minus_two_pow_128", -pow2(128), -1, {0, 0, 1}},
        RecordCase{"ten_pow_40", cpp_int("10000000000000000000000000000000000000000"), 1,
                   {0xB9F5610000000000ull, 0x6329F1C35CA4BFABull, 0x1Dull}},
        RecordCase{"minus_ten_pow_40", -cpp_int("10000000000000000000000000000000000000000"), -1,
                   {0xB9F5610000000000ull, 0x6329F1C35CA4BFABull, 0x1Dull}}),
    [](const testing::TestParamInfo<RecordCase> &info) { return info.param.name; });

// Records that the core fills: the sign decides, and a record without limbs
// is zero whatever its sign says.
struct ReadCase {
    const char *name;
    int32_t sign;
    std::vector<uint64_t> limbs; // the buffer
    uint32_t nlimbs;
    cpp_int value;
};

class AbiBigintRead : public testing::TestWithParam<ReadCase> {};

TEST_P(AbiBigintRead, ReadsTheValue) {
    const ReadCase &c = GetParam();
    abi_bigint record;
    record.sign = c.sign;
    record.nlimbs = c.nlimbs;
    if (!c.limbs.empty()) {
        record.limbs = static_cast<uint64_t *>(std::malloc(c.limbs.size() * sizeof(uint64_t)));
        for (std::size_t i = 0; i < c.limbs.size(); ++i)
            record.limbs[i] = c.limbs[i];
    }
    EXPECT_EQ(static_cast<cpp_int>(record), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbiBigintRead,
    testing::Values(ReadCase{"sign_zero_with_two_limbs", 0, {5, 6}, 2, 0},
                    ReadCase{"plus_without_limbs", 1, {}, 0, 0},
                    ReadCase{"minus_without_limbs", -1, {}, 0, 0},
                    ReadCase{"any_positive_sign_is_plus", 7, {9}, 1, 9},
                    ReadCase{"any_negative_sign_is_minus", -3, {9}, 1, -9},
                    // Leading zero limbs do not change the value.
                    ReadCase{"leading_zero_limbs", 1, {4, 0, 0}, 3, 4},
                    ReadCase{"two_limbs", -1, {1, 2}, 2, -(pow2(65) + 1)}),
    [](const testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

TEST(AbiBigint, MoveHandsTheBufferOverAndLeavesZero) {
    abi_bigint source(-pow2(70));
    const uint64_t *buffer = source.limbs;
    abi_bigint target(std::move(source));
    EXPECT_EQ(target.limbs, buffer);
    EXPECT_EQ(static_cast<cpp_int>(target), -pow2(70));
    EXPECT_EQ(source.sign, 0);
    EXPECT_EQ(source.nlimbs, 0u);
    EXPECT_EQ(source.limbs, nullptr);

    abi_bigint assigned(cpp_int(5));
    assigned = std::move(target);
    EXPECT_EQ(static_cast<cpp_int>(assigned), -pow2(70));
    EXPECT_EQ(target.limbs, nullptr);

    abi_bigint &alias = assigned;
    assigned = std::move(alias);
    EXPECT_EQ(static_cast<cpp_int>(assigned), -pow2(70));
}

TEST(AbiBigint, RoundTripsLargeValues) {
    std::vector<cpp_int> values;
    cpp_int p = 1;
    for (int i = 0; i < 60; ++i, p *= 10) {
        values.push_back(p);
        values.push_back(-p);
        values.push_back(p - 1);
        values.push_back(-(p + 1));
    }
    for (unsigned bits : {63u, 64u, 65u, 127u, 128u, 129u, 191u, 192u, 1000u}) {
        values.push_back(pow2(bits));
        values.push_back(pow2(bits) - 1);
        values.push_back(-pow2(bits));
    }
    for (const cpp_int &v : values) {
        abi_bigint record(v);
        EXPECT_EQ(static_cast<cpp_int>(record), v);
        EXPECT_EQ(record.nlimbs, v == 0 ? 0u : boost::multiprecision::msb(abs(v)) / 64 + 1);
    }
}

TEST(CoreInts, InputRecordPointsAtTheValueAndOutputStartsAtZero) {
    const cpp_int v = -pow2(100) + 3;
    zolvo::CoreIntIn in(v);
    ASSERT_NE(in.get(), nullptr);
    EXPECT_EQ(static_cast<cpp_int>(*static_cast<const abi_bigint *>(in.get())), v);

    zolvo::CoreIntOut out;
    EXPECT_EQ(out.ptr()->sign, 0);
    EXPECT_EQ(out.ptr()->limbs, nullptr);
    EXPECT_EQ(out.value(), 0);
    // The core fills the record with a malloc'd buffer; the holder frees it.
    out.ptr()->sign = -1;
    out.ptr()->nlimbs = 1;
    out.ptr()->limbs = static_cast<uint64_t *>(std::malloc(sizeof(uint64_t)));
    out.ptr()->limbs[0] = 12;
    EXPECT_EQ(out.value(), -12);
}

TEST(CoreInts, DecimalTextAndDouble) {
    EXPECT_EQ(zolvo::int_to_string(-pow2(100)), "-1267650600228229401496703205376");
    EXPECT_EQ(zolvo::int_to_string(0), "0");
    EXPECT_DOUBLE_EQ(zolvo::int_to_double(pow2(100)), 1267650600228229401496703205376.0);
    EXPECT_DOUBLE_EQ(zolvo::int_to_double(-7), -7.0);
}

#else // fixed-width builds

using i128 = __int128;
using u128 = unsigned __int128;

const i128 kMax128 = static_cast<i128>((u128(1) << 127) - 1);
const i128 kMin128 = -kMax128 - 1;

TEST(Int128Text, FormatGivesPlainDecimal) {
    const std::vector<std::pair<i128, std::string>> cases = {
        {0, "0"},
        {1, "1"},
        {-1, "-1"},
        {10, "10"},
        {-100, "-100"},
        {INT64_MIN, "-9223372036854775808"},
        {kMax128, "170141183460469231731687303715884105727"},
        {kMin128, "-170141183460469231731687303715884105728"},
    };
    for (const auto &[value, text] : cases) {
        char buffer[48];
        EXPECT_STREQ(zolvo::format_int128(value, buffer, sizeof buffer), text.c_str());
        EXPECT_EQ(zolvo::_to_string<i128>(value), text);
        EXPECT_EQ(zolvo::int_to_string(value), text);
    }
    // The smallest buffer that holds the longest text: 39 digits, sign, NUL.
    char tight[41];
    EXPECT_STREQ(zolvo::format_int128(kMin128, tight, sizeof tight),
                 "-170141183460469231731687303715884105728");
}

TEST(Int128Text, EnergyToDouble) {
    EXPECT_DOUBLE_EQ(zolvo::int_to_double(zolvo::energy_t(-7)), -7.0);
#if ZOLVO_ENERGY_BITS == 128
    EXPECT_DOUBLE_EQ(zolvo::int_to_double(kMax128), 1.7014118346046923e38);
#endif
}

#if ZOLVO_INT_ABI_FLAT128

// A value passed into the core: two's-complement halves, sign-extended.
TEST(CoreInts, InputHalves) {
    struct Case {
        i128 value;
        uint64_t lo, hi;
    };
    const std::vector<Case> cases = {
        {0, 0, 0},
        {1, 1, 0},
        {-1, UINT64_MAX, UINT64_MAX},
        {INT64_MIN, uint64_t(1) << 63, UINT64_MAX},
        {INT64_MAX, uint64_t(INT64_MAX), 0},
        {i128(1) << 64, 0, 1},
        {kMax128, UINT64_MAX, uint64_t(INT64_MAX)},
        {kMin128, 0, uint64_t(1) << 63},
    };
    for (const Case &c : cases) {
        const zolvo_flat_int128_t flat = zolvo::CoreIntIn(c.value).get();
        EXPECT_EQ(flat.lo, c.lo);
        EXPECT_EQ(flat.hi, c.hi);
    }
    // A 64-bit coefficient widens with its sign.
    const zolvo_flat_int128_t widened = zolvo::CoreIntIn(zolvo::coeff_t(-2)).get();
    EXPECT_EQ(widened.lo, uint64_t(-2));
    EXPECT_EQ(widened.hi, UINT64_MAX);
}

#endif

TEST(CoreInts, OutputStartsAtZero) {
    zolvo::CoreIntOut out;
    EXPECT_TRUE(out.value() == 0);
    *out.ptr() = -42;
    EXPECT_TRUE(out.value() == -42);
}

// Coefficient arithmetic in the module refuses results that do not fit the
// build's coefficient integer instead of wrapping.
TEST(CoefficientArithmetic, OverflowIsRefused) {
    using c_t = zolvo::coeff_t;
    const c_t max = static_cast<c_t>(~static_cast<std::make_unsigned_t<c_t>>(0) >> 1);
    const c_t min = -max - 1;
    EXPECT_TRUE(zolvo::coeff_mul(max, 1) == max);
    EXPECT_TRUE(zolvo::coeff_mul(min, 1) == min);
    EXPECT_TRUE(zolvo::coeff_mul(-3, 7) == -21);
    EXPECT_TRUE(zolvo::coeff_neg(max) == -max);
    EXPECT_TRUE(zolvo::coeff_neg(0) == 0);
    EXPECT_THROW(zolvo::coeff_mul(max, 2), std::overflow_error);
    EXPECT_THROW(zolvo::coeff_mul(min, -1), std::overflow_error);
    EXPECT_THROW(zolvo::coeff_neg(min), std::overflow_error);
}

#endif

} // namespace
