// The clock of the searches, and the one rule that turns a number of seconds
// into a moment on it (the time limit's watchdog and the callback solver's
// Timer both use it).
//
// The steady clock counts signed 64-bit nanoseconds, so it reaches about
// 292 years past its epoch; a limit or an interval beyond that cannot be
// written as a moment, and converting it would wrap into the past.  Such a
// span is a deadline that never comes: deadline_after answers none, and the
// caller waits for its other causes (the target, terminate, Ctrl-C).
//
// Cost: a few arithmetic operations; no system call besides Clock::now().
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

namespace zolvo::core {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The moment `seconds` after `from` (a span not above 0: `from` itself), or
// none when it lies beyond what the clock can hold, or `seconds` is NaN.
inline std::optional<Clock::time_point> deadline_after(Clock::time_point from, double seconds) {
    using Rep = Clock::rep;
    if (std::isnan(seconds))
        return std::nullopt;
    if (!(seconds > 0))
        return from;
    const Rep since = from.time_since_epoch().count();
    // Ticks left on the clock after `from` (its epoch may lie ahead of `from`).
    const Rep room = since < 0 ? Clock::duration::max().count() : Clock::duration::max().count() - since;
    const double ticks = seconds * static_cast<double>(Clock::period::den) / static_cast<double>(Clock::period::num);
    // Compared as doubles first so the conversion below cannot overflow;
    // the integer test then settles what rounding to double left open.
    if (!(ticks < static_cast<double>(room)))
        return std::nullopt;
    const auto span = static_cast<Rep>(ticks);
    if (span >= room)
        return std::nullopt;
    return from + Clock::duration(span);
}

} // namespace zolvo::core
