// ExhaustiveSolver's search, for the interface functions.
#pragma once

#include "search/solver_common.hpp"

namespace zolvo::core {

// The exact optimum (and the listed lowest solutions) over every assignment
// of the model; std::invalid_argument when the space is beyond the limits.
SearchResult *exhaustive_search(const ModelPtr &model, const SearchParams &p);

} // namespace zolvo::core
