#include "solve/search_params.hpp"

#include <cstring>
#include <stdexcept>

#include <nanobind/stl/string.h>

#include "core_access/params.hpp"

namespace zolvo {

std::string nb_param_key(nb::handle key) {
    std::string text = nb::cast<std::string>(key);
    core_text_arg(text, "search(): a parameter key");
    return text;
}

std::string nb_param_value(nb::handle value, const char *who, const std::string &key) {
    std::string text = PyUnicode_Check(value.ptr()) ? nb::cast<std::string>(value)
                                                    : nb::cast<std::string>(nb::str(value));
    core_text_arg(text, (std::string(who) + ": parameter '" + key + "'").c_str());
    return text;
}

void nb_int_param_guard(uint64_t int_var_count, const char *who, const char *key) {
    if (int_var_count == 0)
        return;
    static const char *const kIntegerKeys[] = {"seed",          "threads",          "topk_sols",
                                               "time_limit",    "target_energy",    "best_energy_sols",
                                               "enable_default_callback"};
    for (const char *allowed : kIntegerKeys)
        if (std::strcmp(key, allowed) == 0)
            return;
    throw std::runtime_error(std::string(who) + ": parameter '" + key +
                             "' is not supported for native integer models yet");
}

} // namespace zolvo
