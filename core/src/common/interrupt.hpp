// The interrupt check of a thread: a function the caller of a search sets
// for its own thread (the module: "is Ctrl-C pending?") and that the search
// calls on that thread only, between waits, while its workers run.
#pragma once

#include <cstdint>

#include "zolvo/zolvo_core.h"

namespace zolvo::core {

void set_interrupt_check(zolvo_interrupt_check_fn check) noexcept;
zolvo_interrupt_check_fn interrupt_check() noexcept;

} // namespace zolvo::core
