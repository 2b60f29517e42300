#include "common/interrupt.hpp"

namespace zolvo::core {

namespace {
thread_local zolvo_interrupt_check_fn t_check = nullptr;
} // namespace

void set_interrupt_check(zolvo_interrupt_check_fn check) noexcept { t_check = check; }

zolvo_interrupt_check_fn interrupt_check() noexcept { return t_check; }

} // namespace zolvo::core
