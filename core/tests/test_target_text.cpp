// Target energies written as decimals past a double's range: taken from
// their digits, clamped to a fixed-width type and exact in an unbounded one,
// and quick however far the exponent reaches.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "zolvo/numeric_types.hpp"
#include "zolvo/param_text.hpp"

namespace pt = zolvo::param_text;
using zolvo::cpp_int;

namespace {

// 10**n, and a text of it: "1" and n zeros.
cpp_int power_of_ten(unsigned n) { return boost::multiprecision::pow(cpp_int(10), n); }
std::string ten_to(unsigned n) {
    std::string text(n + 1, '0');
    text[0] = '1';
    return text;
}

// The expected value of a clamped case in T: the limits of long long stand
// for T's own, other values are small.
template <class T> T limit_like(long long want) {
    if (want == LLONG_MAX)
        return std::numeric_limits<T>::max();
    if (want == LLONG_MIN)
        return std::numeric_limits<T>::min();
    return static_cast<T>(want);
}

} // namespace

// Every decimal is a target whatever a double makes of it; a fixed-width
// type takes its nearest limit, the floor of a negative fraction included.
TEST(TargetText, DecimalsPastTheDoubleRangeClamp) {
    const std::string big = ten_to(400);
    const struct {
        std::string text;
        long long want;
    } cases[] = {
        {"1e400", LLONG_MAX},
        {"-1e400", LLONG_MIN},
        {"1.5E+400", LLONG_MAX},
        {" -0.0001e400\t", LLONG_MIN},
        {big + ".5", LLONG_MAX},
        {'-' + big + ".5", LLONG_MIN},
        {'+' + big + '.', LLONG_MAX},
        {"1e99999999999999999999999", LLONG_MAX},
        {"-9e99999999999999999999999", LLONG_MIN},
        // Below a double's range: the floor is 0, or -1 below zero.
        {"1e-400", 0},
        {"-1e-99999999999999999999999", -1},
        {"0e99999999999999999999999", 0},
        {"-0.000e400", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pt::read_target<long long>(c.text), c.want) << "'" << c.text << "'";
        EXPECT_EQ(pt::read_target<int32_t>(c.text), limit_like<int32_t>(c.want)) << "'" << c.text << "'";
        EXPECT_EQ(pt::read_target<__int128>(c.text), limit_like<__int128>(c.want)) << "'" << c.text << "'";
    }
    for (const char *bad : {"inf", "-Infinity", "nan", "1e", "e400", ".", "1e400.5", "1e+-400", "1e4 00"})
        EXPECT_EQ(pt::read_target<long long>(bad), std::nullopt) << "'" << bad << "'";
}

// An exponent far past the range leaves a fixed-width type at its limit
// after a few steps (a step per zero it adds would never end).
TEST(TargetText, AFarExponentClampsAtOnce) {
    EXPECT_EQ(pt::read_target<__int128>("7e99999999999999999"), ~(static_cast<__int128>(1) << 127));
    EXPECT_EQ(pt::read_target<int32_t>("-7e99999999999999999"), std::numeric_limits<int32_t>::min());
}

// An unbounded type holds the value exactly, up to a million digits before
// the point; past them a target is refused, integer text as a decimal, and
// the refusal says why.
TEST(TargetText, UnboundedTargetsAreExact) {
    const std::string big = ten_to(400);
    const struct {
        std::string text;
        cpp_int want;
    } cases[] = {
        {"1e400", power_of_ten(400)},
        {"-1e400", -power_of_ten(400)},
        {"1.5e400", 15 * power_of_ten(399)},
        {"-2.5e-1", -1},
        {big + ".5", power_of_ten(400)},
        {'-' + big + ".5", -power_of_ten(400) - 1},
        {'-' + big + ".0", -power_of_ten(400)},
        {"0.000123e403", 123 * power_of_ten(397)},
        {"9e999999", 9 * power_of_ten(999999)}, // a million digits: the most
    };
    for (const auto &c : cases)
        EXPECT_EQ(pt::read_target<cpp_int>(c.text), c.want) << "'" << c.text.substr(0, 40) << "'";

    for (const char *refused : {"1e1000000", "-12.5e999999", "1e99999999999999999999999"})
        EXPECT_EQ(pt::read_target<cpp_int>(refused), std::nullopt) << "'" << refused << "'";
    // Integer text: a million digits (leading zeros aside) is the most.
    const std::string most = "-000" + ten_to(999999);
    EXPECT_EQ(pt::read_target<cpp_int>(most), -power_of_ten(999999));
    EXPECT_EQ(pt::read_target<cpp_int>(ten_to(1000000)), std::nullopt);
    EXPECT_EQ(pt::read_target<long long>(ten_to(1000000)), LLONG_MAX);
    try {
        pt::read_target_param<cpp_int>("EasySolver", "target_energy", "1e1000000");
        FAIL() << "a decimal of 1000001 digits was taken";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "EasySolver: parameter 'target_energy' expects an integer or a finite number, "
                               "got '1e1000000', whose integer part has more than 1000000 digits");
    }
    // A fixed-width type clamps the same text.
    EXPECT_EQ(pt::read_target_param<long long>("EasySolver", "target_energy", "1e1000000"), LLONG_MAX);
}

// Long digit runs are read in words and halves: every length around a word
// (19 digits), a leaf of words and the halves' powers gives the value
// Boost's own reading gives, as integer text, signed, and as the integer
// part of a decimal.
TEST(TargetText, LongDigitRunsReadExactly) {
    for (const size_t length : {1u, 18u, 19u, 20u, 303u, 304u, 305u, 608u, 609u, 1217u, 5000u, 20011u}) {
        std::string digits;
        uint64_t state = length;
        for (size_t i = 0; i < length; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            digits.push_back(char('0' + (state >> 60) % 10));
        }
        digits[0] = digits[0] == '0' ? '7' : digits[0];
        const cpp_int want(digits);
        EXPECT_EQ(pt::read_target<cpp_int>(digits), want) << length;
        EXPECT_EQ(pt::read_integer<cpp_int>("-" + digits), -want) << length;
        EXPECT_EQ(pt::read_target<cpp_int>("-" + digits + ".25"), -want - 1) << length;
        EXPECT_EQ(pt::read_target<cpp_int>(digits + "0e-1"), want) << length;
        EXPECT_EQ(pt::read_target<cpp_int>("0." + digits + "e" + std::to_string(length + 2)), want * 100) << length;
    }
}
