// Guards against handing a null model or solution handle to the core.
//
// A Model whose handle a solver took over stays alive in Python without
// contents, and Sol() is a solution without a handle; the core would receive
// a null pointer from either, so every member refuses them first.
#pragma once

#include <stdexcept>
#include <string>

#include "core_access/handles.hpp"

namespace zolvo {

// The model's handle; `who` names the operation in the message.
inline void *nb_model_handle(const Model &model, const char *who) {
    if (model.handle == nullptr)
        throw std::runtime_error(std::string(who) +
                                 ": the model is empty (a solver has taken it over)");
    return model.handle;
}

// The solution's handle; `who` names the operation in the message.
inline void *nb_sol_handle(const Sol &sol, const char *who) {
    if (sol.handle == nullptr)
        throw std::runtime_error(std::string(who) + ": the solution is empty (it holds no values)");
    return sol.handle;
}

} // namespace zolvo
