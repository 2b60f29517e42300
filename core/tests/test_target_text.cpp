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
// the point; past them a decimal is refused, and the refusal says why.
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
