// The reading of a search parameter's text, shared by the built-in solvers
// (core) and the Gurobi search (module), so one text means one value to
// every solver.  The one exception is the switch enable_default_callback,
// which is no number and is read where it is used: the built-in solvers
// take "True", "true", "1" for on and "False", "false", "0" for off and
// refuse any other text, GurobiSolver is on for "1" and "true" only and
// off for every other text ("True" included).
//
// The grammar is Python's float() and int() without their extras: spaces
// and tabs around the text, at most one sign, then digits ("12", "1.5",
// ".5", "1e-3"), or for a real number "inf"/"infinity"/"nan" in any case.
// Nothing else reads as a number: "+-1", "++1", "0x10", "1_000", "1 2".
// A real beyond the double range reads as Python reads it: infinity when
// too large, zero when too small.  A target energy is no real: it is the
// integer its digits spell (the floor of a decimal), whatever a double
// would make of it.  Each caller judges the value it got (a negative time
// limit, a NaN) and words the refusal with refuse_param.
//
// Cost: one pass over the text in a fixed-width type, which stops building
// once the value leaves it (a target's zeros added by its exponent cost a few
// steps).  An unbounded type builds a target's integer part once, 19 digits
// to a machine word and halves joined by one multiplication by a power of
// ten (about 0.3 s for a million digits), and its exponent's zeros by one
// power of ten; a target with more than kMaxTargetDigits digits is refused
// before any is built.  No allocation but the refusal's message and an
// unbounded target.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace zolvo::param_text {

inline std::string_view blank_trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The trimmed text without its one optional sign; `negative` tells which.
inline std::string_view unsigned_part(std::string_view text, bool &negative) {
    std::string_view s = blank_trimmed(text);
    negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
    return s;
}

enum class Beyond { kRefuse, kClamp };

namespace detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool equals_nocase(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if ((s[i] >= 'A' && s[i] <= 'Z' ? char(s[i] - 'A' + 'a') : s[i]) != lower[i])
            return false;
    return true;
}

// The pieces of a decimal text without its sign: digits with an optional
// point, then an optional exponent.
struct Decimal {
    std::string_view mantissa; // the digits and the point, as written
    long long before_point = 0; // digits before the point
    long long exponent = 0;     // saturated far beyond any text's length
    long long first_nonzero = -1; // index among the digits; -1: every digit is 0

    // The decimal exponent of the leading non-zero digit, which settles
    // whether a value out of the double range is too large or too small.
    long long magnitude() const { return first_nonzero < 0 ? 0 : before_point - first_nonzero + exponent; }
};

// Whether `s` (no sign) is digits with an optional point and exponent, at
// least one digit before the exponent; `into` gets its pieces.
inline bool decimal_shape(std::string_view s, Decimal &into) {
    size_t i = 0;
    long long digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (is_digit(s[i])) {
            if (into.first_nonzero < 0 && s[i] != '0')
                into.first_nonzero = digits;
            ++digits;
            into.before_point += point ? 0 : 1;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    into.mantissa = s.substr(0, i);
    long long exponent = 0;
    if (i < s.size()) {
        if (s[i] != 'e' && s[i] != 'E')
            return false;
        ++i;
        const bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (i == s.size())
            return false;
        // Far beyond any text's length, so the exponent's saturation never
        // changes where the leading digit stands.
        constexpr long long kFar = 100000000000000000;
        for (; i < s.size(); ++i) {
            if (!is_digit(s[i]))
                return false;
            if (exponent < kFar)
                exponent = exponent * 10 + (s[i] - '0');
        }
        exponent = negative ? -exponent : exponent;
    }
    into.exponent = exponent;
    return true;
}

// Digits pushed one at a time, most significant first, into a fixed-width
// integer T with the given sign; it notes when the value leaves T and then
// ignores every further digit.
template <class T> class DigitRun {
    static_assert(std::numeric_limits<T>::is_bounded, "an unbounded type reads digits by UnboundedDigits");

public:
    explicit DigitRun(bool negative) : negative_(negative) {}

    void push(int d) {
        using L = std::numeric_limits<T>;
        if (outside_)
            return;
        if (negative_ && !L::is_signed)
            outside_ = d != 0;
        else if (negative_ ? v_ < (L::min() + d) / 10 : v_ > (L::max() - d) / 10)
            outside_ = true;
        else
            v_ = negative_ ? T(v_ * 10 - d) : T(v_ * 10 + d);
    }
    // Appends `zeros` zero digits, stopping at T's range.
    void shift(long long zeros) {
        for (; zeros > 0 && !outside_; --zeros)
            push(0);
    }
    // Whether the value lies at or beyond T's least value (the floor of a
    // negative fraction then stays there).
    bool at_or_below_min() const { return negative_ && (outside_ || v_ == std::numeric_limits<T>::min()); }
    // The value, or outside T: none (kRefuse) or T's nearest limit (kClamp).
    std::optional<T> value(Beyond beyond) const {
        if (outside_) {
            if (beyond == Beyond::kRefuse)
                return std::nullopt;
            return negative_ ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
        }
        return v_;
    }

private:
    T v_ = 0;
    bool negative_;
    bool outside_ = false;
};

// 10**n in an unbounded T, by squaring.
template <class T> T power_of_ten(long long n) {
    T factor = 1, square = 10;
    for (; n > 0; n >>= 1) {
        if (n & 1)
            factor *= square;
        if (n > 1)
            square *= square;
    }
    return factor;
}

// The value of a run of decimal digits (no sign, no point) in an unbounded
// T.  A digit at a time would cost one multiplication of the whole value
// per digit, quadratic in the length; instead 19 digits make one machine
// word, and a long run is read as two halves joined by one multiplication
// by 10**(19 * 2**k), each power built once and kept, so the cost is that
// of a few multiplications of the run's size.
template <class T> class UnboundedDigits {
public:
    T read(std::string_view digits) {
        if (digits.size() <= kWordDigits * kWordsPerLeaf)
            return leaf(digits);
        size_t level = 0;
        while ((kWordDigits << (level + 1)) < digits.size())
            ++level;
        const size_t low = kWordDigits << level;
        T high = read(digits.substr(0, digits.size() - low));
        high *= power(level);
        high += read(digits.substr(digits.size() - low));
        return high;
    }

private:
    static constexpr size_t kWordDigits = 19; // 10**19 < 2**64
    static constexpr size_t kWordsPerLeaf = 16;
    std::vector<T> powers_; // powers_[k] = 10**(19 * 2**k)

    static T leaf(std::string_view digits) {
        T v = 0;
        size_t at = 0;
        for (size_t take = (digits.size() - 1) % kWordDigits + 1; at < digits.size(); take = kWordDigits) {
            uint64_t word = 0, scale = 1;
            for (size_t end = at + take; at < end; ++at) {
                word = word * 10 + uint64_t(digits[at] - '0');
                scale *= 10;
            }
            v *= scale;
            v += word;
        }
        return v;
    }
    const T &power(size_t level) {
        while (powers_.size() <= level)
            powers_.push_back(powers_.empty() ? power_of_ten<T>(kWordDigits) : powers_.back() * powers_.back());
        return powers_[level];
    }
};

} // namespace detail

// A real number, or none when the text spells none.
inline std::optional<double> read_real(std::string_view text) {
    bool negative = false;
    const std::string_view s = unsigned_part(text, negative);
    const double sign = negative ? -1.0 : 1.0;
    if (detail::equals_nocase(s, "inf") || detail::equals_nocase(s, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (detail::equals_nocase(s, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    detail::Decimal parts;
    if (!detail::decimal_shape(s, parts))
        return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end != s.data() + s.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        v = parts.magnitude() > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (ec != std::errc())
        return std::nullopt;
    return sign * v;
}

// An integer of type T (a machine integer or an unbounded one): one sign,
// then digits only.  A value outside T's range is none (kRefuse) or T's
// nearest limit (kClamp); an unbounded T holds every value.
template <class T> std::optional<T> read_integer(std::string_view text, Beyond beyond = Beyond::kRefuse) {
    bool negative = false;
    const std::string_view s = unsigned_part(text, negative);
    if (s.empty())
        return std::nullopt;
    for (const char c : s)
        if (!detail::is_digit(c))
            return std::nullopt;
    if constexpr (std::numeric_limits<T>::is_bounded) {
        detail::DigitRun<T> run(negative);
        for (const char c : s)
            run.push(c - '0');
        return run.value(beyond);
    } else {
        T v = detail::UnboundedDigits<T>().read(s);
        return negative ? T(-v) : v;
    }
}

// The most digits an unbounded type builds for a target's integer part
// (leading zeros aside), so that the longest target reads in well under a
// second: integer text and a decimal alike, whose exponent spells millions
// of digits in a few characters.  A fixed-width type clamps at any length.
inline constexpr long long kMaxTargetDigits = 1000000;

namespace detail {

// The integer part of a decimal as a fixed-width T, clamped to its range,
// and whether digits past the point are not all zero.  `whole` is the
// number of digits before the point the exponent sets.
template <class T> T clamped_integer_part(const Decimal &parts, bool negative, long long whole, bool &fraction) {
    DigitRun<T> run(negative);
    long long index = 0;
    for (const char c : parts.mantissa) {
        if (c == '.')
            continue;
        if (index++ < whole)
            run.push(c - '0');
        else
            fraction |= c != '0';
    }
    run.shift(whole - index);
    // The floor of a negative fraction at T's least value stays there.
    if (negative && fraction && run.at_or_below_min())
        fraction = false;
    return *run.value(Beyond::kClamp);
}

// The integer part of a decimal as an unbounded T, read once from its
// significant digits, then the exponent's zeros as one power of ten.
template <class T> T exact_integer_part(const Decimal &parts, bool negative, long long whole, bool &fraction) {
    std::string digits;
    long long index = 0;
    for (const char c : parts.mantissa) {
        if (c == '.')
            continue;
        if (index < parts.first_nonzero) {
            ++index;
            continue;
        }
        if (index++ < whole)
            digits.push_back(c);
        else
            fraction |= c != '0';
    }
    T v = digits.empty() ? T(0) : UnboundedDigits<T>().read(digits);
    if (whole > index)
        v *= power_of_ten<T>(whole - index);
    return negative ? T(-v) : v;
}

// read_target; `too_long` tells a target refused for kMaxTargetDigits.
template <class T> std::optional<T> target_of(std::string_view text, bool &too_long) {
    too_long = false;
    bool negative = false;
    Decimal parts;
    if (!decimal_shape(unsigned_part(text, negative), parts))
        return std::nullopt;
    if (parts.first_nonzero < 0)
        return T(0);
    // The integer part: the digits written before the point the exponent
    // sets, then the zeros it adds past the last written digit.
    const long long whole = parts.before_point + parts.exponent;
    bool fraction = false;
    T v;
    if constexpr (std::numeric_limits<T>::is_bounded) {
        v = clamped_integer_part<T>(parts, negative, whole, fraction);
    } else {
        if (whole - parts.first_nonzero > kMaxTargetDigits) {
            too_long = true;
            return std::nullopt;
        }
        v = exact_integer_part<T>(parts, negative, whole, fraction);
    }
    if (negative && fraction)
        v -= 1;
    return v;
}

} // namespace detail

// A target energy: an integer, or a decimal t (digits with an optional
// point and exponent, as read_real takes them), which integer energies meet
// exactly when they meet floor(t).  Both are read from their digits, once,
// never through a double (whose rounding would move a floor near a large
// integer, and whose range would refuse "1e400"): the integer part, less
// one for a negative number with a non-zero fraction.  The value is clamped
// to T's range, where every comparison with an energy of T stays what it
// was; an unbounded T holds it exactly, up to kMaxTargetDigits digits.
// None: neither an integer nor a decimal ("inf" and "nan" are no target),
// or past that many digits in an unbounded T.
template <class T> std::optional<T> read_target(std::string_view text) {
    bool too_long = false;
    return detail::target_of<T>(text, too_long);
}

// The refusal of a value: std::invalid_argument
// "<solver>: parameter '<key>' expects <expects>, got '<text>'<why>".
[[noreturn]] inline void refuse_param(std::string_view solver, std::string_view key, std::string_view text,
                                      std::string_view expects, std::string_view why = {}) {
    std::string m;
    m.append(solver).append(": parameter '").append(key).append("' expects ").append(expects);
    m.append(", got '").append(text).append("'").append(why);
    throw std::invalid_argument(m);
}

// A target energy parameter as every solver reads it: read_target, and
// text that gives no value refused as "an integer or a finite number" (a
// target too long for an unbounded type says so).
template <class T> T read_target_param(std::string_view solver, std::string_view key, std::string_view text) {
    bool too_long = false;
    std::optional<T> v = detail::target_of<T>(text, too_long);
    if (too_long)
        refuse_param(solver, key, text, "an integer or a finite number",
                     ", whose integer part has more than " + std::to_string(kMaxTargetDigits) + " digits");
    if (!v)
        refuse_param(solver, key, text, "an integer or a finite number");
    return std::move(*v);
}

// A number of seconds: "inf" (any case, also "infinity") is a span that
// never ends, so a limit of "inf" is no deadline, as is any span beyond the
// clock's range.  Text that spells no number, and "nan", are refused as not
// a number; with `non_negative` a value below 0 is refused too.
inline double read_seconds(std::string_view solver, std::string_view key, std::string_view text,
                           bool non_negative) {
    const std::string_view expects = non_negative ? "a number of seconds >= 0" : "a number of seconds";
    const std::optional<double> v = read_real(text);
    if (!v || std::isnan(*v))
        refuse_param(solver, key, text, expects, ", which is not a number");
    if (non_negative && *v < 0)
        refuse_param(solver, key, text, expects);
    return *v;
}

} // namespace zolvo::param_text
