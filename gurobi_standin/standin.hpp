// A small Gurobi for the backend's tests: environments with parameters,
// models of binary, integer and continuous columns with a quadratic
// objective and linear rows, an exact branch-and-bound search on its own
// thread with callbacks, a solution pool, and LP/PRM file output.
//
// The search is exact for the models the backend builds: every binary and
// integer column is enumerated (depth first, bounded), and each continuous
// column must be a "distance" column: nondecreasing in the objective
// (linear and diagonal quadratic coefficients >= 0, lower bound >= 0) and
// only pushed up by the rows it appears in, so its best value is the
// largest lower limit those rows give once the integer columns are fixed.
// Other continuous structures are refused by GRBoptimize.  Integral models
// (every model the backend writes) are searched in 128-bit or arbitrary-
// precision integers without tolerance (standin_problem.hpp); others keep
// a relative tolerance of 1e-6.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "grb/grb_api.h"

namespace standin {

// Error codes as Gurobi's reference manual lists them.
enum Error {
    kOk = 0,
    kNullArgument = 10002,
    kInvalidArgument = 10003,
    kUnknownAttribute = 10004,
    kDataNotAvailable = 10005,
    kIndexOutOfRange = 10006,
    kUnknownParameter = 10007,
    kValueOutOfRange = 10008,
    kNoLicense = 10009,
    kCallback = 10011,
    kFileWrite = 10013,
    kOptimizationInProgress = 10017,
};

enum Status { kLoaded = 1, kOptimal = 2, kInfeasible = 3, kTimeLimit = 9, kInterrupted = 11 };

struct ParamInfo {
    const char *name;
    bool is_int;
    double def, lo, hi;
};
// The parameters this Gurobi knows, in the order .prm files list them.
const std::vector<ParamInfo> &param_table();

struct Column {
    char type = 'C';
    double lo = 0.0, hi = GRB_INFINITY, obj = 0.0, start = GRB_UNDEFINED;
    std::string name; // empty: the default name C<index>
};

struct Row {
    std::vector<int> ind;
    std::vector<double> val;
    char sense = '<';
    double rhs = 0.0;
    std::string name; // empty: the default name R<index>
};

struct Result {
    int status = kLoaded;
    std::vector<std::vector<double>> pool; // best first
    std::vector<double> pool_obj;
    double bound = -GRB_INFINITY;
    double nodes = 0.0;
    bool solved = false; // a search ran since the last change
};

} // namespace standin

struct _GRBenv {
    std::vector<double> values; // one per param_table() entry
    std::string error;
    bool started = false;
    _GRBenv *master = nullptr;        // a model's environment: its master's
    std::set<_GRBmodel *> models;     // a master: the models made from it
};

struct _GRBmodel {
    _GRBenv env; // the model's own copy of the parameters
    _GRBenv *master = nullptr;
    std::string name;
    std::vector<standin::Column> cols, new_cols; // new_*: pending until the next update
    std::vector<standin::Row> rows, new_rows;
    std::map<std::pair<int, int>, double> q, new_q;
    double objcon = 0.0;
    int sense = 1;
    GRBcallback cb = nullptr;
    void *usrdata = nullptr;
    std::atomic<bool> terminate{false};
    std::atomic<bool> running{false};
    standin::Result result;
};

namespace standin {

// Records an error on the environment (and its master, where the backend
// reads texts) and returns its code.
int fail(_GRBenv *env, int code, const std::string &text);
inline int fail(GRBmodel *model, int code, const std::string &text) { return fail(&model->env, code, text); }

// Value of a parameter of an environment, by name (case-insensitive).
double param(const _GRBenv &env, const char *name);

// The fault switch: ZOLVO_GRB_STANDIN_FAIL lists entry points, each as
// NAME (its first call fails) or NAME:N (its N-th call fails), separated by
// commas; counts start again whenever the variable's text changes.
bool fault(const char *entry);
// Whether the switch names `entry` with the option `option` (NAME:option).
bool fault_option(const char *entry, const char *option);

void apply_updates(GRBmodel *model);
void reset_result(GRBmodel *model);

// Runs the search on the calling thread; returns an error code.
int run_search(GRBmodel *model);
// Callback data of the running search (GRBcbget, GRBcbsolution).
int callback_get(void *cbdata, int where, int what, void *result);
int callback_solution(void *cbdata, const double *solution, double *objval);

int write_lp(GRBmodel *model, const std::string &path);
int write_prm(GRBmodel *model, const std::string &path);

std::string column_name(const GRBmodel *model, size_t j);
std::string row_name(const GRBmodel *model, size_t i);

} // namespace standin
