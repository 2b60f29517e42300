// The module's view of the core interface: for every function of the list a
// forwarding function `zolvo::<name>` with the function's exact signature,
// resolved lazily (see loader.hpp).  The global C functions themselves are
// never declared in the module, so nothing can bind to them directly.
#pragma once

#define ZOLVO_CORE_TYPES_ONLY
#include "zolvo/zolvo_core.h"
#include "core_access/loader.hpp"

namespace zolvo {

namespace detail::symbol {
#define ZOLVO_FN(ret, name, params) inline constexpr char name[] = #name;
#include "zolvo/core_api.def"
#undef ZOLVO_FN
} // namespace detail::symbol

#define ZOLVO_FN(ret, name, params)                                                                \
    inline constexpr auto name = &detail::forwarder<detail::symbol::name, ret params>::call;
#include "zolvo/core_api.def"
#undef ZOLVO_FN

} // namespace zolvo
