// Numbers of seconds on their way into a search: the one reading of their
// text, and the one rule that turns them into a moment on the steady clock
// (a span past the clock's range is a deadline that never comes).
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cmath>
#include <limits>
#include <thread>
#include <optional>
#include <stdexcept>
#include <string>

#include "search/search_clock.hpp"
#include "search/search_params.hpp"
#include "search/search_stop.hpp"
#include "zolvo/param_text.hpp"

namespace zc = zolvo::core;
namespace pt = zolvo::param_text;
using zc::Clock;
using Cause = zc::SearchStop::Cause;

namespace {

constexpr Clock::rep kMax = Clock::duration::max().count();

Clock::time_point at(Clock::rep ticks) { return Clock::time_point(Clock::duration(ticks)); }

// The clock's ticks are nanoseconds on every platform these builds target;
// the cases below count in them.
static_assert(Clock::period::num == 1 && Clock::period::den == 1000000000);

TEST(SearchClock, DeadlineAfterSaturatesAtTheClocksRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        Clock::rep from;
        double seconds;
        std::optional<Clock::rep> want; // none: no deadline
    } cases[] = {
        {1000, 1.5, 1000 + 1500000000},
        {1000, 0.0, 1000},       // not above 0: the moment itself
        {1000, -0.0, 1000},      //
        {1000, -3.0, 1000},      //
        {1000, 1e-12, 1000},     // below one tick
        {0, 9.2e9, 9200000000000000000},
        {0, 9.3e9, std::nullopt}, // just past the 64-bit nanoseconds
        {1000, 1e10, std::nullopt},
        {1000, 1e12, std::nullopt},
        {1000, 18446744073709551616.0, std::nullopt},
        {1000, 1e300, std::nullopt},
        {1000, inf, std::nullopt},
        {1000, std::nan(""), std::nullopt},
        // At the top of the range: the last tick still counts, the next does not.
        {kMax - 2000, 1999.5e-9, kMax - 1},
        {kMax - 2000, 2000.5e-9, std::nullopt},
        {kMax - 2000, 1.0, std::nullopt},
        {kMax, 1e-9, std::nullopt},
        // A moment before the clock's epoch has the whole range ahead of it.
        {-5, 9.2e9, 9200000000000000000 - 5},
        {-5, 9.3e9, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto got = zc::deadline_after(at(c.from), c.seconds);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.from << " + " << c.seconds;
        if (got)
            EXPECT_EQ(got->time_since_epoch().count(), *c.want) << c.from << " + " << c.seconds;
    }
}

// A limit past the clock's range starts no watchdog, so nothing can raise the
// stop flag at a wrapped moment in the past; a limit within it does.
TEST(SearchClock, TimeLimitPastTheClockStartsNoWatchdog) {
    for (const double limit : {1e10, 1e12, 18446744073709551616.0, 1e300}) {
        zc::SearchStop stop;
        stop.limit_time(limit, Clock::now());
        EXPECT_FALSE(stop.active()) << limit;
        EXPECT_FALSE(stop.raised()) << limit;
    }
    zc::SearchStop stop;
    stop.limit_time(3600.0, Clock::now());
    EXPECT_TRUE(stop.active());
    EXPECT_FALSE(stop.raised());
}

// The one stop: the first cause is the reason, whatever comes after it;
// a request in the cause cell counts from its write, not from the look that
// sees it; the clock read instead of the watchdog raises the flag as the
// watchdog would; between rounds the driver's causes join the same rule.
TEST(SearchStop, FirstCauseIsTheReason) {
    using Cause = zc::SearchStop::Cause;
    {
        std::atomic<int> cell{0};
        zc::SearchStop stop(&cell);
        zc::StopCheck check = stop.check(1.0, 1);
        EXPECT_FALSE(check.now());
        zc::SearchStop::request(cell, Cause::kTerminated);
        stop.read_clock_until(Clock::now()); // a later cause changes nothing
        EXPECT_TRUE(check.now());
        EXPECT_TRUE(stop.raised());
        EXPECT_EQ(stop.cause(), Cause::kTerminated);
        EXPECT_STREQ(stop.reason(), "terminated");
    }
    {
        std::atomic<int> cell{0};
        zc::SearchStop stop(&cell);
        stop.read_clock_until(Clock::now());
        EXPECT_TRUE(stop.look());
        zc::SearchStop::request(cell, Cause::kTerminated);
        EXPECT_TRUE(stop.look());
        EXPECT_EQ(stop.cause(), Cause::kTimeLimit);
        EXPECT_STREQ(stop.reason(), "time_limit");
    }
    {
        // The watchdog raises the flag at the limit; a flag raised by a
        // failing worker alone (run_parallel) reports "stopped".
        zc::SearchStop stop;
        stop.limit_time(0.01, Clock::now());
        while (!stop.raised())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_STREQ(stop.reason(), "time_limit");
        EXPECT_TRUE(stop.round_ended(true, false)); // the target after the limit
        EXPECT_STREQ(stop.reason(), "time_limit");
        zc::SearchStop failed;
        failed.flag()->store(true);
        EXPECT_TRUE(failed.look());
        EXPECT_STREQ(failed.reason(), "stopped");
    }
    {
        // After end_watch the time limit raises nothing.
        zc::SearchStop stop;
        stop.limit_time(0.02, Clock::now());
        stop.end_watch();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_FALSE(stop.look());
        EXPECT_EQ(stop.cause(), Cause::kNone);
    }
}

// What the round driver is told after a round, with the limit's state:
// whether the search ends and the reason it reports.
TEST(SearchStop, RoundEnds) {
    const struct {
        std::optional<double> limit; // seconds from now
        bool met, converged;
        Cause request;               // written into the cell before the round ends
        bool ends;
        const char *reason;
    } cases[] = {
        {std::nullopt, false, false, Cause::kNone, false, "stopped"},
        {std::nullopt, false, true, Cause::kNone, true, "converged"},
        {std::nullopt, true, true, Cause::kNone, true, "target_energy"},
        {0.0, false, false, Cause::kNone, true, "time_limit"}, // a limit of 0: one round
        {0.0, true, false, Cause::kNone, true, "target_energy"},
        {3600.0, false, false, Cause::kNone, false, "stopped"},
        {1e10, false, false, Cause::kNone, false, "stopped"}, // past the clock: no deadline
        {std::numeric_limits<double>::infinity(), false, false, Cause::kNone, false, "stopped"},
        {0.0, true, false, Cause::kTerminated, true, "terminated"}, // terminate came first
        {std::nullopt, true, false, Cause::kTarget, true, "target_energy"},
    };
    for (const auto &c : cases) {
        std::atomic<int> cell{0};
        zc::SearchStop stop(&cell);
        stop.limit_time(c.limit, Clock::now());
        if (c.request != Cause::kNone)
            zc::SearchStop::request(cell, c.request);
        EXPECT_EQ(stop.round_ended(c.met, c.converged), c.ends) << c.reason;
        EXPECT_STREQ(stop.reason(), c.reason);
    }
}

// A loop looks at steps 0, interval, 2 interval, ...; the interval is the
// tuning's for the loop's cost per step; the round's target flag stops every
// loop that shares it, and a default check never stops.
TEST(SearchStop, LoopChecks) {
    zc::SearchStop stop;
    for (const double cost : {1.0, 30.0, 5000.0, 1e9}) {
        const zc::StopCheck c = stop.check(cost, 1024);
        EXPECT_EQ(c.interval(), zc::easy::tuning::check_interval(cost, 1024)) << cost;
        for (uint64_t step : {uint64_t(0), c.interval(), 3 * c.interval()})
            EXPECT_TRUE(c.due(step)) << cost << " " << step;
        if (c.interval() > 1)
            EXPECT_FALSE(c.due(c.interval() + 1)) << cost;
    }
    std::atomic<bool> met{false};
    const zc::StopCheck a = stop.check(1.0, 64, &met), b = stop.check(1.0, 64, &met);
    EXPECT_FALSE(b.now());
    a.meet();
    EXPECT_TRUE(b.now());
    EXPECT_FALSE(stop.raised()); // the round's target is not the search's stop
    const zc::StopCheck none;
    none.meet();
    EXPECT_FALSE(none.at(0));
}

// One reading of a number for every solver: Python's float() grammar
// without its extras (one sign; inf, infinity, nan in any case; a value
// beyond the double range is inf or 0, as Python reads it).
TEST(ParamText, RealReading) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *text;
        std::optional<double> want; // none: not a number; NaN: "nan"
    } cases[] = {
        {"0.25", 0.25},   {" 0.25 ", 0.25}, {"0.25\t", 0.25}, {"\t+0.25", 0.25}, {"+7", 7.0},
        {"1e3", 1000.0},  {"1E+3", 1000.0}, {"0", 0.0},      {"-0", -0.0},      {"-1e-9", -1e-9},
        {"1.", 1.0},      {".5", 0.5},      {"1e300", 1e300}, {"1e400", inf},   {"-1e400", -inf},
        {"0.0001e-400", 0.0}, {"1e-400", 0.0}, {"1000000000000000000000e-420", 0.0}, {"0.0000000001e400", inf},
        {"18446744073709551616", 18446744073709551616.0},
        {"inf", inf},     {"+INF", inf},    {"Infinity", inf}, {"-inf", -inf},   {"nan", NAN}, {"-NaN", NAN},
        {"++0.25", {}},   {"+ 0.25", {}},   {"+-1", {}},     {"-+1", {}},       {"--1", {}},  {"0.25s", {}},
        {"0.2 5", {}},    {"", {}},         {" ", {}},       {"+", {}},         {".", {}},    {"e5", {}},
        {"1e", {}},       {"1e+", {}},      {"0x10", {}},    {"1_000", {}},     {"infin", {}}, {"nan(1)", {}},
        {"1..2", {}},     {"1e5.0", {}},
    };
    for (const auto &c : cases) {
        const std::optional<double> got = pt::read_real(c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << "'" << c.text << "'";
        if (!got)
            continue;
        if (std::isnan(*c.want))
            EXPECT_TRUE(std::isnan(*got)) << "'" << c.text << "'";
        else
            EXPECT_EQ(*got, *c.want) << "'" << c.text << "'";
    }
}

// Integers: one sign, digits only; outside the type either none or its
// nearest limit; targets also take a finite real, as its floor.
TEST(ParamText, IntegerAndTargetReading) {
    EXPECT_EQ(pt::read_integer<uint64_t>(" +18446744073709551615"), 18446744073709551615u);
    EXPECT_EQ(pt::read_integer<uint64_t>("18446744073709551616"), std::nullopt);
    EXPECT_EQ(pt::read_integer<uint64_t>("-0"), 0u);
    EXPECT_EQ(pt::read_integer<uint64_t>("-1"), std::nullopt);
    EXPECT_EQ(pt::read_integer<uint64_t>("-1", pt::Beyond::kClamp), 0u);
    for (const char *bad : {"+-1", "-+1", "1.0", "1e3", "", "+", " 1 2", "0x1", "1_0"})
        EXPECT_EQ(pt::read_integer<int>(bad), std::nullopt) << "'" << bad << "'";
    EXPECT_EQ(pt::read_integer<int>("-2147483648"), INT32_MIN);
    EXPECT_EQ(pt::read_integer<int>("-2147483649"), std::nullopt);
    EXPECT_EQ(pt::read_integer<int>("2147483648", pt::Beyond::kClamp), INT32_MAX);
    EXPECT_EQ(pt::read_integer<zolvo::cpp_int>("-123456789012345678901234567890"),
              zolvo::cpp_int("-123456789012345678901234567890"));

    EXPECT_EQ(pt::read_target<long long>("-7"), -7);
    EXPECT_EQ(pt::read_target<long long>("-0.5"), -1);
    EXPECT_EQ(pt::read_target<long long>(" 1e3 "), 1000);
    EXPECT_EQ(pt::read_target<long long>("99999999999999999999"), LLONG_MAX);
    EXPECT_EQ(pt::read_target<long long>("-1e30"), LLONG_MIN);
    EXPECT_EQ(pt::read_target<long long>("9.3e18"), LLONG_MAX);
    EXPECT_EQ(pt::read_target<__int128>("-1e30"), -static_cast<__int128>(1000000000000000) * 1000000000000000);
    EXPECT_EQ(pt::read_target<zolvo::cpp_int>("1e30"), zolvo::cpp_int("1000000000000000000000000000000"));
    for (const char *bad : {"+-1", "inf", "-inf", "nan", "abc", ""})
        EXPECT_EQ(pt::read_target<long long>(bad), std::nullopt) << "'" << bad << "'";
}

// A real target is read from its digits: the floor of the decimal written,
// where a double would round to a neighbour.
TEST(ParamText, TargetDecimalsReadExactly) {
    const struct {
        const char *text;
        long long want;
    } cases[] = {
        {"4611686018427387903.5", (1LL << 62) - 1}, {"-4611686018427387903.5", -(1LL << 62)},
        {"9007199254740993.25", 9007199254740993}, {"-2.5", -3}, {"-2.0", -2}, {"-0.0", 0}, {"-.5", -1},
        {".5", 0}, {"00012.000", 12}, {"1.25e1", 12}, {"-1.25e1", -13}, {"125e-1", 12}, {"-125e-1", -13},
        {"12.5E+1", 125}, {"1e-400", 0}, {"-1e-400", -1}, {"0e999999999", 0}, {"-0.000e5", 0},
        {"9223372036854775807.5", LLONG_MAX}, {"9223372036854775808.5", LLONG_MAX},
        {"-9223372036854775807.5", LLONG_MIN}, {"-9223372036854775808.0", LLONG_MIN},
        {"-9223372036854775808.5", LLONG_MIN}, {"-1e300", LLONG_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pt::read_target<long long>(c.text), c.want) << "'" << c.text << "'";
    const __int128 top = ~(static_cast<__int128>(1) << 127);
    EXPECT_EQ(pt::read_target<__int128>("170141183460469231731687303715884105725.5"), top - 2);
    EXPECT_EQ(pt::read_target<__int128>("-170141183460469231731687303715884105727.5"), -top - 1);
    EXPECT_EQ(pt::read_target<zolvo::cpp_int>("-170141183460469231731687303715884105727.5"),
              zolvo::cpp_int("-170141183460469231731687303715884105728"));
    EXPECT_EQ(pt::read_target<zolvo::cpp_int>("1.5e40"), zolvo::cpp_int("15000000000000000000000000000000000000000"));
}

// Every seconds parameter reads its text the same way; "inf" is a span that
// never ends; text that spells no number is refused as not a number.
TEST(SearchParams, SecondsReading) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::string expects = "Ostra3Solver: parameter 'callback_timer_interval' expects a number of seconds >= 0";
    const struct {
        const char *text;
        double want;      // NaN: refused
        bool not_a_number; // the refusal says so
    } cases[] = {
        {"0.25", 0.25},  {"\t+0.25", 0.25}, {"1e3", 1000.0}, {"0", 0.0}, {"-0", 0.0},
        {"1e300", 1e300}, {"1e400", inf},   {"inf", inf},   {"+Infinity", inf},
        {"-1", NAN},     {"-1e-9", NAN},    {"-inf", NAN},
        {"++0.25", NAN, true}, {"+-1", NAN, true}, {"+-0", NAN, true}, {"0.25s", NAN, true}, {"", NAN, true},
        {"nan", NAN, true},    {"0x10", NAN, true},
    };
    for (const auto &c : cases) {
        if (std::isnan(c.want)) {
            try {
                zc::non_negative_seconds_param("Ostra3Solver", "callback_timer_interval", c.text);
                ADD_FAILURE() << "'" << c.text << "' was accepted";
            } catch (const std::invalid_argument &err) {
                EXPECT_EQ(std::string(err.what()), expects + ", got '" + c.text + "'" +
                                                       (c.not_a_number ? ", which is not a number" : ""));
            }
        } else {
            EXPECT_EQ(zc::non_negative_seconds_param("EasySolver", "time_limit", c.text), c.want) << "'" << c.text << "'";
        }
    }
}

} // namespace
