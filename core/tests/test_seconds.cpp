// Numbers of seconds on their way into a search: the one reading of their
// text, and the one rule that turns them into a moment on the steady clock
// (a span past the clock's range is a deadline that never comes).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <optional>
#include <stdexcept>
#include <string>

#include "search/search_clock.hpp"
#include "search/search_params.hpp"
#include "search/search_stop.hpp"

namespace zc = zolvo::core;
using zc::Clock;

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

// The one stop: the first cause that raises the flag is the reason, whatever
// comes after it; every look sees the external flag itself; the clock read
// instead of the watchdog raises the flag as the watchdog would.
TEST(SearchStop, FirstCauseIsTheReason) {
    using Cause = zc::SearchStop::Cause;
    {
        std::atomic<bool> ext{false};
        zc::SearchStop stop(&ext);
        zc::StopCheck check = stop.check(1.0, 1);
        EXPECT_FALSE(check.now());
        ext.store(true);
        EXPECT_TRUE(check.now());
        EXPECT_TRUE(stop.raised());
        EXPECT_EQ(stop.cause(), Cause::kExternal);
        stop.read_clock_until(Clock::now()); // a later cause changes nothing
        EXPECT_TRUE(stop.look());
        EXPECT_STREQ(stop.reason(), "stopped");
    }
    {
        std::atomic<bool> ext{false};
        zc::SearchStop stop(&ext);
        stop.read_clock_until(Clock::now());
        EXPECT_TRUE(stop.look());
        ext.store(true);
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

// Every seconds parameter reads its text the same way: spaces and tabs
// around it, one '+' before it, and otherwise the whole text a finite number
// >= 0.
TEST(SearchParams, SecondsReading) {
    const struct {
        const char *text;
        double want; // NaN: refused
    } cases[] = {
        {"0.25", 0.25},  {" 0.25 ", 0.25}, {"0.25\t", 0.25}, {"\t+0.25", 0.25}, {"+7", 7.0},
        {"1e3", 1000.0}, {"0", 0.0},       {"-0", 0.0},      {"1e300", 1e300},
        {"18446744073709551616", 18446744073709551616.0},
        {"++0.25", NAN}, {"+ 0.25", NAN},  {"+-1", NAN},     {"0.25s", NAN},    {"0.2 5", NAN},
        {"", NAN},       {" ", NAN},       {"+", NAN},       {"-1", NAN},       {"-1e-9", NAN},
        {"nan", NAN},    {"inf", NAN},     {"+inf", NAN},    {"0x10", NAN},     {"1e400", NAN},
    };
    for (const auto &c : cases) {
        if (std::isnan(c.want)) {
            try {
                zc::seconds_param("Ostra3Solver", "callback_timer_interval", c.text);
                ADD_FAILURE() << "'" << c.text << "' was accepted";
            } catch (const std::invalid_argument &err) {
                EXPECT_EQ(std::string(err.what()),
                          std::string("Ostra3Solver: parameter 'callback_timer_interval' expects a number of seconds "
                                      ">= 0, got '") +
                              c.text + "'");
            }
        } else {
            EXPECT_EQ(zc::seconds_param("EasySolver", "time_limit", c.text), c.want) << "'" << c.text << "'";
        }
    }
}

} // namespace
