// Interface function of the calling thread's interrupt check.
#include "common/interrupt.hpp"
#include "zolvo/zolvo_core.h"

extern "C" void zolvo_set_interrupt_check(zolvo_interrupt_check_fn check) {
    zolvo::core::set_interrupt_check(check);
}
