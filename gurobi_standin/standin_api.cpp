// The C entry points: environments, parameters, model building,
// attributes, optimisation and files.
#include "standin.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <strings.h>
#include <thread>

using namespace standin;

// Gives each entry point C linkage and default visibility, so the backend can find it by its
// unmangled Gurobi name even when the library's other symbols are hidden.
#define GRB_EXPORT extern "C" __attribute__((visibility("default")))

namespace standin {

// Built once, on first use. Each entry's position is also its slot in every environment's values
// vector, so set_defaults, param and the setters all agree on which slot a name refers to.
const std::vector<ParamInfo> &param_table() {
    static const std::vector<ParamInfo> table = {
        {"TimeLimit", false, GRB_INFINITY, 0.0, GRB_INFINITY},
        {"MIPGap", false, 1e-4, 0.0, GRB_INFINITY},
        {"NodeLimit", false, GRB_INFINITY, 0.0, GRB_INFINITY},
        {"Threads", true, 0, 0, 1024},
        {"OutputFlag", true, 1, 0, 1},
        {"LogToConsole", true, 1, 0, 1},
        {"Seed", true, 0, 0, 2000000000},
        {"PoolSearchMode", true, 0, 0, 2},
        {"PoolSolutions", true, 10, 1, 2000000000},
        {"SolutionNumber", true, 0, 0, 2000000000},
    };
    return table;
}

namespace {

// A linear, case-insensitive search, so "timelimit" and "TimeLimit" give the same slot. It returns
// -1 for a name not in the table, and callers other than param check for that before indexing.
int param_index(const char *name) {
    const auto &table = param_table();
    for (size_t i = 0; i < table.size(); ++i)
        if (strcasecmp(table[i].name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

// Clears the vector before refilling it, so the vector ends with exactly one default per table
// entry, in table order. This serves both new environments and GRBresetparams.
void set_defaults(_GRBenv *env) {
    env->values.clear();
    for (const auto &p : param_table())
        env->values.push_back(p.def);
}

// A number as Gurobi's parameter messages write it (printf's %g).
std::string number_text(double v) {
    // With %g, 0.5 prints as "0.5" and 2000000000 as "2e+09", so large limits appear in short form
    // in the refusal texts.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// As Gurobi does: a value beyond +-GRB_INFINITY is taken as that infinity,
// and one outside the parameter's range is refused with
// VALUE_OUT_OF_RANGE, naming the limit it passes.
int set_param_value(_GRBenv *env, const char *name, double value) {
    if (env == nullptr)
        return kNullArgument;
    if (name == nullptr)
        return fail(env, kNullArgument, "No parameter name given");
    const int i = param_index(name);
    if (i < 0)
        return fail(env, kUnknownParameter, std::string("Unknown parameter '") + name + "'");
    const ParamInfo &p = param_table()[static_cast<size_t>(i)];
    // std::clamp returns NaN unchanged, so the NaN test below still catches it. By contrast,
    // TimeLimit set to 1e300 becomes GRB_INFINITY and is accepted, because that equals the upper
    // limit.
    value = std::clamp(value, -GRB_INFINITY, GRB_INFINITY);
    const std::string unable = std::string("Unable to set parameter ") + p.name + " to value " + number_text(value);
    if (std::isnan(value))
        return fail(env, kValueOutOfRange, unable + " (not a number)");
    // The checks run in order: NaN, minimum, maximum, integrality. MIPGap at -1 is refused with
    // "minimum is 0", and Threads at 2.5 is refused only by the integrality check.
    if (value < p.lo)
        return fail(env, kValueOutOfRange, unable + " (minimum is " + number_text(p.lo) + ")");
    if (value > p.hi)
        return fail(env, kValueOutOfRange, unable + " (maximum is " + number_text(p.hi) + ")");
    if (p.is_int && value != std::floor(value))
        return fail(env, kValueOutOfRange, unable + " (not an integer)");
    env->values[static_cast<size_t>(i)] = value;
    return kOk;
}

// The fault switch's parsed state, rebuilt whenever the variable changes.
struct FaultState {
    // Guards text and calls, because fault can be reached from the caller's thread and from the
    // search thread.
    std::mutex mtx;
    std::string text;
    // Counts calls per entry name since the switch's text last changed. Only names the switch
    // lists are counted.
    std::map<std::string, long> calls;
};

FaultState &faults() {
    static FaultState state;
    return state;
}

// The entries of the switch that name `entry`, as the text after "NAME:"
// ("" for a bare NAME).
std::vector<std::string> fault_entries(const std::string &text, const char *entry) {
    // Names are compared exactly (case-sensitive) and spaces are not trimmed. For
    // "GRBoptimize:2,GRBwrite,GRBoptimize:noenv" and entry GRBoptimize, the result is {"2",
    // "noenv"}.
    std::vector<std::string> out;
    size_t start = 0;
    // Using <= lets the last item, or an empty one after a trailing comma, be split off as well.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        size_t colon = item.find(':');
        std::string name = item.substr(0, colon);
        if (name == entry)
            out.push_back(colon == std::string::npos ? "" : item.substr(colon + 1));
        start = end + 1;
    }
    return out;
}

// Checks only columns already applied. Columns still pending from GRBaddvars cannot be used in
// rows or quadratic terms until an update moves them into cols.
bool valid_column(const GRBmodel *model, int j) { return j >= 0 && static_cast<size_t>(j) < model->cols.size(); }

} // namespace

// The text is copied to the master as well, so the backend can read a model's error through the
// master environment. A null env still returns the code.
int fail(_GRBenv *env, int code, const std::string &text) {
    if (env != nullptr) {
        env->error = text;
        if (env->master != nullptr)
            env->master->error = text;
    }
    return code;
}

// The name must be one in param_table; the -1 that param_index gives for any other name is not
// checked here.
double param(const _GRBenv &env, const char *name) { return env.values[static_cast<size_t>(param_index(name))]; }

// The variable is read again on every call, so a test can change it between calls. A changed text
// resets all counts.
bool fault(const char *entry) {
    const char *raw = std::getenv("ZOLVO_GRB_STANDIN_FAIL");
    FaultState &s = faults();
    std::lock_guard<std::mutex> lock(s.mtx);
    const std::string text = raw ? raw : "";
    if (text != s.text) {
        s.text = text;
        s.calls.clear();
    }
    if (text.empty())
        return false;
    const auto entries = fault_entries(text, entry);
    if (entries.empty())
        return false;
    // The counter grows before the comparison. With "GRBaddvars:3", calls 1 and 2 pass, call 3
    // fails, and later calls pass again.
    const long call = ++s.calls[entry];
    for (const auto &opt : entries) {
        char *end = nullptr;
        // A bare NAME counts as N = 1. A word such as "noenv" fails to parse as a number, so it
        // also fails only the first counted call.
        long n = opt.empty() ? 1 : std::strtol(opt.c_str(), &end, 10);
        if (!opt.empty() && (end == opt.c_str() || *end != '\0'))
            n = 1; // an option word: the first call fails
        if (n == call)
            return true;
    }
    return false;
}

// Neither locks nor counts. It only reports whether NAME:option appears in the current text.
bool fault_option(const char *entry, const char *option) {
    const char *raw = std::getenv("ZOLVO_GRB_STANDIN_FAIL");
    if (raw == nullptr)
        return false;
    for (const auto &opt : fault_entries(raw, entry))
        if (opt == option)
            return true;
    return false;
}

void reset_result(GRBmodel *model) { model->result = Result{}; }

// With nothing pending, the previous result survives. Otherwise it is cleared, so a solution found
// before the change is no longer reported.
void apply_updates(GRBmodel *model) {
    if (model->new_cols.empty() && model->new_rows.empty() && model->new_q.empty())
        return;
    for (auto &c : model->new_cols)
        model->cols.push_back(std::move(c));
    for (auto &r : model->new_rows)
        model->rows.push_back(std::move(r));
    // Uses += so that terms with the same key, whether already applied or pending, add up.
    for (const auto &[key, v] : model->new_q)
        model->q[key] += v;
    model->new_cols.clear();
    model->new_rows.clear();
    model->new_q.clear();
    reset_result(model);
}

// A column with no name is written as C followed by its index, so column 4 is "C4". row_name does
// the same with R.
std::string column_name(const GRBmodel *model, size_t j) {
    const auto &c = model->cols[j];
    return c.name.empty() ? "C" + std::to_string(j) : c.name;
}

std::string row_name(const GRBmodel *model, size_t i) {
    const auto &r = model->rows[i];
    return r.name.empty() ? "R" + std::to_string(i) : r.name;
}

} // namespace standin

// ---------------------------------------------------------------- environments

GRB_EXPORT int GRBemptyenvinternal(GRBenv **envP, int major, int minor, int technical) {
    if (envP == nullptr)
        return kNullArgument;
    *envP = nullptr;
    // The && means fault is consulted here only when the "noenv" option is listed. That call is
    // counted as call 1, and the function then fails before any environment exists, leaving *envP
    // null.
    if (fault_option("GRBemptyenvinternal", "noenv") && fault("GRBemptyenvinternal"))
        return kNoLicense;
    // 10001 is the same code GRBoptimize returns with its "Out of resources" text.
    auto *env = new (std::nothrow) _GRBenv;
    if (env == nullptr)
        return 10001;
    set_defaults(env);
    *envP = env;
    if (fault("GRBemptyenvinternal"))
        return fail(env, kNoLicense, "stand-in fault: GRBemptyenvinternal refused");
    // Only major version 13 is accepted. The minor version appears only in the refusal text.
    if (major != 13)
        return fail(env, kInvalidArgument,
                    "Version number is " + std::to_string(major) + "." + std::to_string(minor) +
                        ", license is for version 13.0");
    return kOk;
}

GRB_EXPORT int GRBstartenv(GRBenv *env) {
    if (env == nullptr)
        return kNullArgument;
    if (fault("GRBstartenv"))
        return fail(env, kNoLicense, "stand-in fault: GRBstartenv refused");
    env->started = true;
    return kOk;
}

GRB_EXPORT void GRBfreeenv(GRBenv *env) {
    // A model's embedded environment has a master and is owned by its model, so freeing it here is
    // skipped.
    if (env == nullptr || env->master != nullptr)
        return; // a model's own environment goes with its model
    // Detaches the models that are still alive, so their later fail calls and GRBfreemodel do not
    // touch the freed master.
    for (GRBmodel *m : env->models)
        m->master = nullptr, m->env.master = nullptr;
    delete env;
}

GRB_EXPORT GRBenv *GRBgetenv(GRBmodel *model) { return model ? &model->env : nullptr; }

GRB_EXPORT const char *GRBgeterrormsg(GRBenv *env) {
    if (env == nullptr || fault("GRBgeterrormsg"))
        return nullptr;
    // The pointer refers to the environment's own string, so it changes whenever a later failure
    // on that environment rewrites the text.
    return env->error.c_str();
}

GRB_EXPORT void GRBversion(int *majorP, int *minorP, int *technicalP) {
    if (majorP)
        *majorP = 13;
    if (minorP)
        *minorP = 0;
    if (technicalP)
        *technicalP = 1;
}

// ------------------------------------------------------------------ parameters

GRB_EXPORT int GRBsetparam(GRBenv *env, const char *paramname, const char *value) {
    if (env == nullptr)
        return kNullArgument;
    if (paramname == nullptr || value == nullptr)
        return fail(env, kNullArgument, "No parameter name or value given");
    if (param_index(paramname) < 0)
        return fail(env, kUnknownParameter, std::string("Unknown parameter '") + paramname + "'");
    char *end = nullptr;
    // The whole text must parse as a number. "10" is accepted, while "10s" and "" are refused
    // before the range checks of set_param_value run.
    const double v = std::strtod(value, &end);
    if (end == value || *end != '\0')
        return fail(env, kInvalidArgument,
                    std::string("Invalid value '") + value + "' for parameter " + paramname);
    return set_param_value(env, paramname, v);
}

GRB_EXPORT int GRBsetintparam(GRBenv *env, const char *paramname, int value) {
    // The fault is checked before the null tests. With a null env, fail records nothing and only
    // returns the code.
    if (fault("GRBsetintparam"))
        return fail(env, kInvalidArgument, "stand-in fault: GRBsetintparam refused");
    // A double parameter such as TimeLimit is refused here. Integer parameters then go through the
    // same range checks as every other setter.
    if (env != nullptr && paramname != nullptr && param_index(paramname) >= 0 &&
        !param_table()[static_cast<size_t>(param_index(paramname))].is_int)
        return fail(env, kInvalidArgument, std::string("Parameter ") + paramname + " is not an integer parameter");
    return set_param_value(env, paramname, value);
}

GRB_EXPORT int GRBsetdblparam(GRBenv *env, const char *paramname, double value) {
    // This is the mirror of the check in GRBsetintparam: integer parameters such as Threads cannot
    // be set through the double setter.
    if (env != nullptr && paramname != nullptr && param_index(paramname) >= 0 &&
        param_table()[static_cast<size_t>(param_index(paramname))].is_int)
        return fail(env, kInvalidArgument, std::string("Parameter ") + paramname + " is not a double parameter");
    return set_param_value(env, paramname, value);
}

GRB_EXPORT int GRBgetdblparam(GRBenv *env, const char *paramname, double *valueP) {
    if (env == nullptr || valueP == nullptr)
        return kNullArgument;
    if (paramname == nullptr)
        return fail(env, kNullArgument, "No parameter name given");
    if (fault("GRBgetdblparam"))
        return fail(env, kInvalidArgument, "stand-in fault: GRBgetdblparam refused");
    const int i = param_index(paramname);
    if (i < 0)
        return fail(env, kUnknownParameter, std::string("Unknown parameter '") + paramname + "'");
    // Integer parameters are refused here too, so Threads cannot be read through the double
    // getter.
    if (param_table()[static_cast<size_t>(i)].is_int)
        return fail(env, kInvalidArgument, std::string("Parameter ") + paramname + " is not a double parameter");
    *valueP = env->values[static_cast<size_t>(i)];
    return kOk;
}

GRB_EXPORT int GRBresetparams(GRBenv *env) {
    if (env == nullptr)
        return kNullArgument;
    // Restores the table defaults on this environment only. Models already made keep their own
    // copies of the values.
    set_defaults(env);
    return kOk;
}

// ---------------------------------------------------------------------- models

GRB_EXPORT int GRBnewmodel(GRBenv *env, GRBmodel **modelP, const char *name, int numvars, double *obj,
                           double *lb, double *ub, char *vtype, char **varnames) {
    if (env == nullptr || modelP == nullptr)
        return kNullArgument;
    *modelP = nullptr;
    if (fault("GRBnewmodel"))
        return fail(env, kInvalidArgument, "stand-in fault: GRBnewmodel refused");
    // GRBstartenv must have succeeded on this environment first.
    if (!env->started)
        return fail(env, kNoLicense, "Environment has not been started");
    auto *model = new GRBmodel;
    // The model receives a copy of the master's parameters taken now, so later changes on the
    // master do not reach it.
    model->env.values = env->values;
    model->env.started = true;
    model->env.master = env;
    model->master = env;
    model->name = name ? name : "";
    env->models.insert(model);
    *modelP = model;
    // The initial columns are applied at once, so rows and quadratic terms can refer to them
    // without a GRBupdatemodel call. If GRBaddvars fails, *modelP is still set, and the caller
    // must free the model.
    if (numvars > 0) {
        const int code = GRBaddvars(model, numvars, 0, nullptr, nullptr, nullptr, obj, lb, ub, vtype, varnames);
        if (code != kOk)
            return code;
        apply_updates(model);
    }
    return kOk;
}

GRB_EXPORT int GRBfreemodel(GRBmodel *model) {
    if (model == nullptr)
        return kOk;
    // Deregisters the model so that GRBfreeenv will not touch it after it is deleted. A model
    // whose master was already freed skips this step.
    if (model->master != nullptr)
        model->master->models.erase(model);
    delete model;
    return kOk;
}

GRB_EXPORT int GRBupdatemodel(GRBmodel *model) {
    if (model == nullptr)
        return kNullArgument;
    if (fault("GRBupdatemodel"))
        return fail(model, kInvalidArgument, "stand-in fault: GRBupdatemodel refused");
    apply_updates(model);
    return kOk;
}

GRB_EXPORT int GRBaddvars(GRBmodel *model, int numvars, int numnz, int *vbeg, int *vind, double *vval,
                          double *obj, double *lb, double *ub, char *vtype, char **varnames) {
    if (model == nullptr)
        return kNullArgument;
    if (fault("GRBaddvars"))
        return fail(model, kInvalidArgument, "stand-in fault: GRBaddvars refused");
    // Column coefficients are not supported, so numnz must be 0. A failure part-way through a call
    // leaves the columns added so far pending.
    if (numvars < 0 || numnz != 0)
        return fail(model, kInvalidArgument, "Only columns without nonzeros can be added");
    for (int k = 0; k < numvars; ++k) {
        Column c;
        c.type = vtype ? vtype[k] : 'C';
        if (c.type != 'B' && c.type != 'I' && c.type != 'C')
            return fail(model, kInvalidArgument, std::string("Invalid variable type '") + c.type + "'");
        c.lo = lb ? lb[k] : 0.0;
        // A null ub gives binaries an upper bound of 1 and every other type GRB_INFINITY. A null
        // vtype makes every column continuous.
        c.hi = ub ? ub[k] : (c.type == 'B' ? 1.0 : GRB_INFINITY);
        c.obj = obj ? obj[k] : 0.0;
        if (std::isnan(c.lo) || std::isnan(c.hi))
            return fail(model, kInvalidArgument, "Invalid bound (NaN)");
        if (varnames != nullptr && varnames[k] != nullptr)
            c.name = varnames[k];
        model->new_cols.push_back(std::move(c));
    }
    return kOk;
}

GRB_EXPORT int GRBaddqpterms(GRBmodel *model, int numqnz, int *qrow, int *qcol, double *qval) {
    if (model == nullptr)
        return kNullArgument;
    if (fault("GRBaddqpterms"))
        return fail(model, kInvalidArgument, "stand-in fault: GRBaddqpterms refused");
    if (numqnz > 0 && (qrow == nullptr || qcol == nullptr || qval == nullptr))
        return fail(model, kNullArgument, "Null quadratic term arrays");
    // All terms are validated before any is stored, so one bad term means none of the call's terms
    // are added.
    for (int k = 0; k < numqnz; ++k) {
        if (!valid_column(model, qrow[k]) || !valid_column(model, qcol[k]))
            return fail(model, kIndexOutOfRange, "Index out of range in quadratic term");
        if (std::isnan(qval[k]))
            return fail(model, kInvalidArgument, "Invalid quadratic coefficient (NaN)");
    }
    for (int k = 0; k < numqnz; ++k)
        model->new_q[{std::min(qrow[k], qcol[k]), std::max(qrow[k], qcol[k])}] += qval[k];
    return kOk;
}

GRB_EXPORT int GRBaddconstr(GRBmodel *model, int numnz, int *cind, double *cval, char sense, double rhs,
                            const char *constrname) {
    if (model == nullptr)
        return kNullArgument;
    if (fault("GRBaddconstr"))
        return fail(model, kInvalidArgument, "stand-in fault: GRBaddconstr refused");
    if (sense != '<' && sense != '>' && sense != '=')
        return fail(model, kInvalidArgument, std::string("Invalid constraint sense '") + sense + "'");
    if (numnz < 0 || (numnz > 0 && (cind == nullptr || cval == nullptr)))
        return fail(model, kNullArgument, "Null constraint arrays");
    if (std::isnan(rhs))
        return fail(model, kInvalidArgument, "Invalid right-hand side (NaN)");
    // The row is built locally and pushed only at the end, so any refused coefficient leaves
    // nothing pending.
    Row r;
    for (int k = 0; k < numnz; ++k) {
        if (!valid_column(model, cind[k]))
            return fail(model, kIndexOutOfRange, "Index out of range in constraint");
        if (std::isnan(cval[k]))
            return fail(model, kInvalidArgument, "Invalid constraint coefficient (NaN)");
        r.ind.push_back(cind[k]);
        r.val.push_back(cval[k]);
    }
    r.sense = sense;
    r.rhs = rhs;
    if (constrname != nullptr)
        r.name = constrname;
    model->new_rows.push_back(std::move(r));
    return kOk;
}

// ---------------------------------------------------------------- optimisation

GRB_EXPORT int GRBsetcallbackfunc(GRBmodel *model, GRBcallback cb, void *usrdata) {
    if (model == nullptr)
        return kNullArgument;
    if (fault("GRBsetcallbackfunc"))
        return fail(model, kInvalidArgument, "stand-in fault: GRBsetcallbackfunc refused");
    model->cb = cb;
    model->usrdata = usrdata;
    return kOk;
}

#ifndef ZOLVO_STANDIN_WITHOUT_TERMINATE
GRB_EXPORT void GRBterminate(GRBmodel *model) {
    // The flag is atomic, so a callback or another thread may set it during a search. GRBoptimize
    // clears it before each run, so a call made before GRBoptimize has no effect.
    if (model != nullptr)
        model->terminate.store(true);
}
#endif

GRB_EXPORT int GRBoptimize(GRBmodel *model) {
    if (model == nullptr)
        return kNullArgument;
    if (fault("GRBoptimize"))
        return fail(model, kInvalidArgument, "stand-in fault: GRBoptimize refused");
    bool idle = false;
    // Only one search can run per model. A GRBoptimize call from inside a callback, or from a
    // second thread, gets kOptimizationInProgress.
    if (!model->running.compare_exchange_strong(idle, true))
        return fail(model, kOptimizationInProgress, "Optimization in progress");
    // Pending changes are applied before the search reads cols, rows and q.
    apply_updates(model);
    model->terminate.store(false);
    // The search runs on a thread of its own, as Gurobi's does, so callbacks
    // never arrive on the caller's thread.
    int code = kOk;
    auto guarded = [&] {
        try {
            // The exception is caught inside the thread, because an exception escaping a thread's
            // function would end the process. join makes the write to code visible before it is
            // returned.
            code = run_search(model);
        } catch (const std::exception &e) {
            code = fail(model, 10001, std::string("Out of resources: ") + e.what());
        }
    };
    try {
        std::thread worker(guarded);
        worker.join();
    } catch (const std::exception &e) { // no thread could be started
        code = fail(model, 10001, std::string("Out of resources: ") + e.what());
    }
    // Every path after the compare-exchange reaches this line, so the model is never left marked
    // as running.
    model->running.store(false);
    return code;
}

GRB_EXPORT int GRBcbget(void *cbdata, int where, int what, void *resultP) {
    // GRBcbget and GRBcbsolution just forward the search's callback data to standin.
    return callback_get(cbdata, where, what, resultP);
}

GRB_EXPORT int GRBcbsolution(void *cbdata, const double *solution, double *objvalP) {
    return callback_solution(cbdata, solution, objvalP);
}

// ----------------------------------------------------------------------- files

GRB_EXPORT int GRBwrite(GRBmodel *model, const char *filename) {
    if (model == nullptr || filename == nullptr)
        return kNullArgument;
    if (fault("GRBwrite"))
        return fail(model, kFileWrite, "stand-in fault: GRBwrite refused");
    // Pending changes are applied so the file shows them. Because this also clears a stale result,
    // writing a model with pending changes discards its last solution.
    apply_updates(model);
    const std::string path(filename);
    auto ends_with = [&](const char *ext) {
        const size_t n = std::strlen(ext);
        // The match is case-insensitive and needs at least one character before the extension:
        // "model.LP" goes to write_lp, while ".lp" alone is an unknown type.
        return path.size() > n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
    };
    if (ends_with(".lp"))
        return write_lp(model, path);
    if (ends_with(".prm"))
        return write_prm(model, path);
    return fail(model, kFileWrite, "Unknown file type for file '" + path + "'");
}
