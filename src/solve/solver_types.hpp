// Native solver classes behind the Python solver classes.
#pragma once

#include <mutex>

#include "core_access/handles.hpp"

namespace zolvo {

namespace easy_solver {
class EasySolver {
public:
    void *wrapper_ = nullptr;
    Model model_;

    EasySolver() = default;
    EasySolver(const EasySolver &) = delete;
    EasySolver &operator=(const EasySolver &) = delete;
    ~EasySolver() {
        if (wrapper_)
            zolvo_easy_solver_wrapper_destroy(wrapper_);
    }
};
} // namespace easy_solver

namespace exhaustive_solver {
class ExhaustiveSolver {
public:
    void *wrapper_ = nullptr;
    Model model_;

    ExhaustiveSolver() = default;
    ExhaustiveSolver(const ExhaustiveSolver &) = delete;
    ExhaustiveSolver &operator=(const ExhaustiveSolver &) = delete;
    ~ExhaustiveSolver() {
        if (wrapper_)
            zolvo_exhaustive_wrapper_destroy(wrapper_);
    }
};
} // namespace exhaustive_solver

namespace ostra3_solver {
enum class CallbackEvent : int32_t { Start = 0, BestUpdated = 1, Timer = 2 };

class Ostra3Solver {
public:
    void *wrapper_ = nullptr;
    Model model_;
    mutable std::mutex mutex_;

    Ostra3Solver() = default;
    Ostra3Solver(const Ostra3Solver &) = delete;
    Ostra3Solver &operator=(const Ostra3Solver &) = delete;
    virtual ~Ostra3Solver() {
        if (wrapper_)
            zolvo_ostra3_wrapper_destroy(wrapper_);
    }
    virtual void callback() const {}
};
} // namespace ostra3_solver

namespace gurobi {
class GurobiSolver {
public:
    mutable std::mutex mutex_;

    GurobiSolver() = default;
    GurobiSolver(const GurobiSolver &) = delete;
    GurobiSolver &operator=(const GurobiSolver &) = delete;
    virtual ~GurobiSolver() = default;
    virtual void callback() const {}
};
} // namespace gurobi

} // namespace zolvo
