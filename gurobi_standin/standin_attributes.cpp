// Model and column attributes, and the results of the last search.
#include "standin.hpp"

#include <cmath>
#include <strings.h>

using namespace standin;

#define GRB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Column attributes that are plain doubles of a column.
double *column_double(standin::Column &c, const char *attr) {
    if (strcasecmp(attr, "Obj") == 0)
        return &c.obj;
    if (strcasecmp(attr, "LB") == 0)
        return &c.lo;
    if (strcasecmp(attr, "UB") == 0)
        return &c.hi;
    if (strcasecmp(attr, "Start") == 0)
        return &c.start;
    return nullptr;
}

int solution_number(const GRBmodel *model) {
    return static_cast<int>(param(model->env, "SolutionNumber"));
}

// Reads a per-column result attribute ("X", "Xn") of column j.
int result_value(GRBmodel *model, const char *attr, int j, double *out) {
    const Result &r = model->result;
    size_t k = 0;
    if (strcasecmp(attr, "Xn") == 0)
        k = static_cast<size_t>(solution_number(model));
    if (r.pool.size() <= k)
        return fail(model, kDataNotAvailable, std::string("Unable to retrieve attribute '") + attr + "'");
    *out = r.pool[k][static_cast<size_t>(j)];
    return kOk;
}

bool is_result_attr(const char *attr) { return strcasecmp(attr, "X") == 0 || strcasecmp(attr, "Xn") == 0; }

} // namespace

GRB_EXPORT int GRBgetintattr(GRBmodel *model, const char *attrname, int *valueP) {
    if (model == nullptr || attrname == nullptr || valueP == nullptr)
        return kNullArgument;
    const Result &r = model->result;
    if (strcasecmp(attrname, "Status") == 0)
        *valueP = r.status;
    else if (strcasecmp(attrname, "SolCount") == 0)
        *valueP = static_cast<int>(r.pool.size());
    else if (strcasecmp(attrname, "ModelSense") == 0)
        *valueP = model->sense;
    else if (strcasecmp(attrname, "NumVars") == 0)
        *valueP = static_cast<int>(model->cols.size());
    else if (strcasecmp(attrname, "NumConstrs") == 0)
        *valueP = static_cast<int>(model->rows.size());
    else
        return fail(model, kUnknownAttribute, std::string("Unknown attribute '") + attrname + "'");
    return kOk;
}

GRB_EXPORT int GRBsetintattr(GRBmodel *model, const char *attrname, int newvalue) {
    if (model == nullptr || attrname == nullptr)
        return kNullArgument;
    if (fault("GRBsetintattr"))
        return fail(model, kInvalidArgument, "stand-in fault: GRBsetintattr refused");
    if (strcasecmp(attrname, "ModelSense") != 0)
        return fail(model, kUnknownAttribute, std::string("Unknown attribute '") + attrname + "'");
    if (newvalue != 1 && newvalue != -1)
        return fail(model, kValueOutOfRange, "ModelSense must be 1 or -1");
    model->sense = newvalue;
    reset_result(model);
    return kOk;
}

GRB_EXPORT int GRBgetdblattr(GRBmodel *model, const char *attrname, double *valueP) {
    if (model == nullptr || attrname == nullptr || valueP == nullptr)
        return kNullArgument;
    const Result &r = model->result;
    const bool has_sol = !r.pool.empty();
    auto unavailable = [&] {
        return fail(model, kDataNotAvailable, std::string("Unable to retrieve attribute '") + attrname + "'");
    };
    if (strcasecmp(attrname, "ObjCon") == 0) {
        *valueP = model->objcon;
    } else if (strcasecmp(attrname, "ObjVal") == 0) {
        if (!has_sol)
            return unavailable();
        *valueP = r.pool_obj[0];
    } else if (strcasecmp(attrname, "PoolObjVal") == 0) {
        const size_t k = static_cast<size_t>(solution_number(model));
        if (k >= r.pool.size())
            return unavailable();
        *valueP = r.pool_obj[k];
    } else if (strcasecmp(attrname, "ObjBound") == 0) {
        if (!r.solved)
            return unavailable();
        *valueP = r.bound;
    } else if (strcasecmp(attrname, "MIPGap") == 0) {
        if (!r.solved || !has_sol)
            return unavailable();
        const double best = r.pool_obj[0];
        const double gap = std::fabs(best - r.bound);
        *valueP = gap == 0.0 ? 0.0 : (best == 0.0 ? GRB_INFINITY : gap / std::fabs(best));
    } else if (strcasecmp(attrname, "NodeCount") == 0) {
        if (!r.solved)
            return unavailable();
        *valueP = r.nodes;
    } else if (strcasecmp(attrname, "IterCount") == 0) {
        if (!r.solved)
            return unavailable();
        *valueP = 0.0; // no simplex iterations: every node is a plain evaluation
    } else {
        return fail(model, kUnknownAttribute, std::string("Unknown attribute '") + attrname + "'");
    }
    return kOk;
}

GRB_EXPORT int GRBsetdblattr(GRBmodel *model, const char *attrname, double newvalue) {
    if (model == nullptr || attrname == nullptr)
        return kNullArgument;
    if (fault("GRBsetdblattr"))
        return fail(model, kInvalidArgument, "stand-in fault: GRBsetdblattr refused");
    if (strcasecmp(attrname, "ObjCon") != 0)
        return fail(model, kUnknownAttribute, std::string("Unknown attribute '") + attrname + "'");
    model->objcon = newvalue;
    reset_result(model);
    return kOk;
}

GRB_EXPORT int GRBgetdblattrelement(GRBmodel *model, const char *attrname, int element, double *valueP) {
    return GRBgetdblattrarray(model, attrname, element, 1, valueP);
}

GRB_EXPORT int GRBgetdblattrarray(GRBmodel *model, const char *attrname, int first, int len, double *values) {
    if (model == nullptr || attrname == nullptr || (len > 0 && values == nullptr))
        return kNullArgument;
    if (fault("GRBgetdblattrarray"))
        return fail(model, kDataNotAvailable, "stand-in fault: GRBgetdblattrarray refused");
    if (first < 0 || len < 0 || !(static_cast<size_t>(first) + static_cast<size_t>(len) <= model->cols.size()))
        return fail(model, kIndexOutOfRange, std::string("Index out of range for attribute '") + attrname + "'");
    for (int k = 0; k < len; ++k) {
        const int j = first + k;
        if (is_result_attr(attrname)) {
            if (int code = result_value(model, attrname, j, &values[k]); code != kOk)
                return code;
            continue;
        }
        double *v = column_double(model->cols[static_cast<size_t>(j)], attrname);
        if (v == nullptr)
            return fail(model, kUnknownAttribute, std::string("Unknown attribute '") + attrname + "'");
        values[k] = *v;
    }
    return kOk;
}

GRB_EXPORT int GRBsetdblattrarray(GRBmodel *model, const char *attrname, int first, int len, double *newvalues) {
    if (model == nullptr || attrname == nullptr || (len > 0 && newvalues == nullptr))
        return kNullArgument;
    if (fault("GRBsetdblattrarray"))
        return fail(model, kInvalidArgument, "stand-in fault: GRBsetdblattrarray refused");
    if (first < 0 || len < 0 || !(static_cast<size_t>(first) + static_cast<size_t>(len) <= model->cols.size()))
        return fail(model, kIndexOutOfRange, std::string("Index out of range for attribute '") + attrname + "'");
    Column probe;
    if (column_double(probe, attrname) == nullptr)
        return fail(model, kUnknownAttribute, std::string("Unknown attribute '") + attrname + "'");
    for (int k = 0; k < len; ++k)
        *column_double(model->cols[static_cast<size_t>(first + k)], attrname) = newvalues[k];
    if (strcasecmp(attrname, "Start") != 0)
        reset_result(model);
    return kOk;
}
