// The exact search: depth-first branch and bound over the binary and
// integer columns, with the continuous "distance" columns set to their
// smallest feasible value at each leaf.
#include "standin_problem.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

// One objective value: the double, and the integer itself on an exact problem.
struct Value {
    double d = kInf;
    Exact i = 0;
};

struct CallbackData;

class Search {
public:
    Search(GRBmodel *model, const Problem &p, bool with_callbacks)
        : model_(model), p_(p), callbacks_(with_callbacks && model->cb != nullptr), lo_(p.lo), hi_(p.hi),
          x_(p.n, 0.0) {
        const double pool_mode = param(model->env, "PoolSearchMode");
        pool_mode2_ = pool_mode == 2;
        pool_cap_ = static_cast<size_t>(param(model->env, "PoolSolutions"));
        time_limit_ = param(model->env, "TimeLimit");
        node_limit_ = param(model->env, "NodeLimit");
    }

    // Restricts column j to one value (a start vector's defined entry).
    bool fix(size_t j, double v) {
        if (std::fabs(v - std::round(v)) > kTol || v < lo_[j] - kTol || v > hi_[j] + kTol)
            return false;
        lo_[j] = hi_[j] = std::round(v);
        return true;
    }
    void set_pool_cap(size_t cap) { pool_cap_ = cap, pool_mode2_ = false; }
    void set_node_limit(double n) { node_limit_ = n; }

    // Runs the search from the current box; returns an error code.
    int run();
    // A start vector (Start, GRBcbsolution): completed by a sub-search
    // over its undefined integer entries; joins the pool when feasible.
    void offer(const std::vector<double> &v, double *objval);

    int status() const { return status_; }
    double nodes() const { return nodes_; }
    double bound() const;
    std::vector<std::pair<Value, std::vector<double>>> &pool() { return pool_; }
    double best() const { return pool_.empty() ? kInf : pool_.front().first.d; }

private:
    friend int ::standin::callback_get(void *, int, int, void *);
    friend int ::standin::callback_solution(void *, const double *, double *);

    Value lower_bound() const;
    // a < b: in integers on an exact problem, else in doubles.
    bool less(const Value &a, const Value &b) const { return p_.exact ? a.i < b.i : a.d < b.d; }
    bool rows_hold_at_root();
    bool fix_and_check(size_t j, double v, std::vector<double> &undo);
    void dfs(size_t depth);
    bool node_checks();
    void leaf();
    bool complete_leaf(std::vector<double> &x, Value &obj) const;
    void accept(const Value &obj, const std::vector<double> &x);
    int callback(int where, CallbackData &data);
    const Value *prune_threshold() const;

    GRBmodel *model_;
    const Problem &p_;
    bool callbacks_;
    std::vector<double> lo_, hi_, x_;
    std::vector<double> act_, rmin_, rmax_;
    std::vector<std::pair<Value, std::vector<double>>> pool_;
    bool pool_mode2_ = false;
    size_t pool_cap_ = 10;
    double time_limit_ = GRB_INFINITY, node_limit_ = GRB_INFINITY;
    double nodes_ = 0.0, root_bound_ = -kInf;
    int status_ = kOptimal;
    int error_ = kOk;
    bool stop_ = false;
    Clock::time_point start_ = Clock::now();
};

struct CallbackData {
    CallbackData(Search *s, int w) : search(s), where(w) {}
    Search *search;
    int where;
    const std::vector<double> *sol = nullptr;
    double obj = 0.0;
    std::vector<double> offered;
    bool has_offer = false;
};

Value Search::lower_bound() const {
    Value v;
    if (p_.exact) {
        v.i = p_.objcon_i;
        for (size_t j = 0; j < p_.n; ++j)
            if (p_.ci[j] != 0)
                v.i += std::min(p_.ci[j] * static_cast<Exact>(lo_[j]), p_.ci[j] * static_cast<Exact>(hi_[j]));
        for (size_t k = 0; k < p_.q.size(); ++k) {
            const size_t a = static_cast<size_t>(p_.q[k].a), b = static_cast<size_t>(p_.q[k].b);
            v.i += exact_term_min(p_.qi[k], static_cast<Exact>(lo_[a]), static_cast<Exact>(hi_[a]),
                                  static_cast<Exact>(lo_[b]), static_cast<Exact>(hi_[b]), a == b);
        }
        v.d = static_cast<double>(v.i);
        return v;
    }
    double lb = p_.objcon;
    for (size_t j = 0; j < p_.n; ++j)
        if (p_.c[j] != 0.0)
            lb += std::min(p_.c[j] * lo_[j], p_.c[j] * hi_[j]);
    for (const auto &t : p_.q) {
        const size_t a = static_cast<size_t>(t.a), b = static_cast<size_t>(t.b);
        lb += term_min(t.v, lo_[a], hi_[a], lo_[b], hi_[b], a == b);
    }
    v.d = std::isnan(lb) ? -kInf : lb;
    return v;
}

// The root's bound until the search completes, then the optimum itself.
double Search::bound() const { return std::min(root_bound_, best()); }

// The value a node's bound must stay below to be searched; null: none.
const Value *Search::prune_threshold() const {
    if (pool_.empty())
        return nullptr;
    if (pool_mode2_)
        return pool_.size() < pool_cap_ ? nullptr : &pool_.back().first;
    return &pool_.front().first;
}

bool Search::rows_hold_at_root() {
    const size_t m = p_.rows.size();
    act_.assign(m, 0.0);
    rmin_.assign(m, 0.0);
    rmax_.assign(m, 0.0);
    for (size_t r = 0; r < m; ++r) {
        const LinRow &row = p_.rows[r];
        for (size_t k = 0; k < row.ind.size(); ++k) {
            const size_t j = static_cast<size_t>(row.ind[k]);
            const double a = row.val[k] * lo_[j], b = row.val[k] * hi_[j];
            rmin_[r] += std::min(a, b);
            rmax_[r] += std::max(a, b);
        }
        const LinRow &rr = p_.rows[r];
        if ((rr.sense != '>' && !row_holds('<', rmin_[r], rr.rhs, p_.exact)) ||
            (rr.sense != '<' && !row_holds('>', rmax_[r], rr.rhs, p_.exact)))
            return false;
    }
    return true;
}

// Fixes column j at v, updating the activities of its rows; false (with
// everything undone) when one of them can no longer hold.
bool Search::fix_and_check(size_t j, double v, std::vector<double> &undo) {
    undo = {lo_[j], hi_[j]};
    bool ok = true;
    for (const auto &[r, a] : p_.col_rows[j]) {
        const size_t ri = static_cast<size_t>(r);
        rmin_[ri] += a * v - std::min(a * lo_[j], a * hi_[j]);
        rmax_[ri] += a * v - std::max(a * lo_[j], a * hi_[j]);
        const LinRow &row = p_.rows[ri];
        if ((row.sense != '>' && !row_holds('<', rmin_[ri], row.rhs, p_.exact)) ||
            (row.sense != '<' && !row_holds('>', rmax_[ri], row.rhs, p_.exact)))
            ok = false;
    }
    lo_[j] = hi_[j] = x_[j] = v;
    return ok;
}

int Search::callback(int where, CallbackData &data) {
    if (!callbacks_)
        return 0;
    const int r = model_->cb(model_, &data, where, model_->usrdata);
    if (r != 0) {
        error_ = fail(model_, kCallback, "Callback returned a nonzero value");
        stop_ = true;
    }
    return r;
}

bool Search::node_checks() {
    nodes_ += 1;
    if (model_->terminate.load(std::memory_order_relaxed)) {
        status_ = kInterrupted;
        stop_ = true;
        return false;
    }
    if (nodes_ > node_limit_) {
        status_ = 8; // NODE_LIMIT
        stop_ = true;
        return false;
    }
    const bool periodic = static_cast<long long>(nodes_) % 64 == 0;
    if (periodic && std::chrono::duration<double>(Clock::now() - start_).count() >= time_limit_) {
        status_ = kTimeLimit;
        stop_ = true;
        return false;
    }
    if (!callbacks_)
        return true;
    if (periodic) {
        CallbackData mip{this, GRB_CB_MIP};
        callback(GRB_CB_MIP, mip);
    }
    CallbackData node{this, GRB_CB_MIPNODE};
    callback(GRB_CB_MIPNODE, node);
    if (node.has_offer && !stop_)
        offer(node.offered, nullptr);
    return !stop_;
}

void Search::dfs(size_t depth) {
    if (stop_ || !node_checks())
        return;
    // Inexact problems keep a relative tolerance; exact ones prune only a
    // node that cannot hold a strictly better value.
    if (const Value *threshold = prune_threshold()) {
        const Value lb = lower_bound();
        if (p_.exact ? !less(lb, *threshold)
                     : lb.d >= threshold->d - kTol * std::max(1.0, std::fabs(threshold->d)))
            return;
    }
    if (depth == p_.ints.size()) {
        leaf();
        return;
    }
    const size_t j = static_cast<size_t>(p_.ints[depth]);
    const double lo = lo_[j], hi = hi_[j];
    std::vector<double> undo;
    for (double v = lo; v <= hi && !stop_; v += 1.0) {
        const bool ok = fix_and_check(j, v, undo);
        if (ok)
            dfs(depth + 1);
        // Undo: restore the box and the row sums of column j.
        for (const auto &[r, a] : p_.col_rows[j]) {
            const size_t ri = static_cast<size_t>(r);
            rmin_[ri] -= a * v - std::min(a * undo[0], a * undo[1]);
            rmax_[ri] -= a * v - std::max(a * undo[0], a * undo[1]);
        }
        lo_[j] = undo[0];
        hi_[j] = undo[1];
    }
}

// Sets the continuous columns of a full integer assignment to their least
// feasible values and evaluates it; false when it violates a row.
bool Search::complete_leaf(std::vector<double> &x, Value &obj) const {
    for (const LinRow &r : p_.rows)
        if (!row_holds(r.sense, row_activity(r, x), r.rhs, p_.exact))
            return false;
    for (int t : p_.conts)
        x[static_cast<size_t>(t)] = p_.lo[static_cast<size_t>(t)];
    for (const DistRow &d : p_.dist) {
        const double need = (d.rest.rhs - row_activity(d.rest, x)) / d.at;
        double &xt = x[static_cast<size_t>(d.t)];
        xt = std::max(xt, need);
    }
    for (int t : p_.conts) {
        const double hi = p_.hi[static_cast<size_t>(t)];
        if (x[static_cast<size_t>(t)] > hi + (p_.exact ? 0.0 : kTol * std::max(1.0, std::fabs(hi))))
            return false;
    }
    if (p_.exact) {
        obj.i = p_.objcon_i;
        for (size_t j = 0; j < p_.n; ++j)
            obj.i += p_.ci[j] * static_cast<Exact>(x[j]);
        for (size_t k = 0; k < p_.q.size(); ++k)
            obj.i += p_.qi[k] * static_cast<Exact>(x[static_cast<size_t>(p_.q[k].a)]) *
                     static_cast<Exact>(x[static_cast<size_t>(p_.q[k].b)]);
        obj.d = static_cast<double>(obj.i);
        return true;
    }
    obj.d = p_.objcon;
    for (size_t j = 0; j < p_.n; ++j)
        obj.d += p_.c[j] * x[j];
    for (const auto &t : p_.q)
        obj.d += t.v * x[static_cast<size_t>(t.a)] * x[static_cast<size_t>(t.b)];
    return true;
}

void Search::leaf() {
    std::vector<double> x = x_;
    Value obj;
    if (complete_leaf(x, obj))
        accept(obj, x);
}

void Search::accept(const Value &obj, const std::vector<double> &x) {
    for (const auto &entry : pool_)
        if (entry.second == x)
            return;
    const bool improves = pool_.empty() || (p_.exact ? less(obj, pool_.front().first)
                                                     : obj.d < best() - kTol * std::max(1.0, std::fabs(obj.d)));
    if (!pool_mode2_ && !improves)
        return;
    if (pool_.size() >= pool_cap_ && !less(obj, pool_.back().first))
        return;
    auto at = std::upper_bound(pool_.begin(), pool_.end(), obj,
                               [this](const Value &o, const auto &e) { return less(o, e.first); });
    pool_.insert(at, {obj, x});
    if (pool_.size() > pool_cap_)
        pool_.pop_back();
    if (improves && callbacks_) {
        CallbackData sol{this, GRB_CB_MIPSOL};
        sol.sol = &x;
        sol.obj = model_->sense * obj.d;
        callback(GRB_CB_MIPSOL, sol);
    }
}

void Search::offer(const std::vector<double> &v, double *objval) {
    if (objval)
        *objval = GRB_INFINITY;
    if (v.size() != p_.n)
        return;
    Search sub(model_, p_, false);
    sub.set_pool_cap(1);
    sub.set_node_limit(1e6);
    for (int j : p_.ints)
        if (std::fabs(v[static_cast<size_t>(j)]) < GRB_INFINITY && !sub.fix(static_cast<size_t>(j), v[static_cast<size_t>(j)]))
            return;
    if (sub.run() != kOk || sub.pool().empty())
        return;
    auto &[obj, x] = sub.pool().front();
    if (objval)
        *objval = model_->sense * obj.d;
    accept(obj, x);
}

int Search::run() {
    start_ = Clock::now();
    root_bound_ = lower_bound().d;
    if (callbacks_) {
        CallbackData poll{this, GRB_CB_POLLING};
        callback(GRB_CB_POLLING, poll);
    }
    if (!stop_ && rows_hold_at_root())
        dfs(0);
    if (stop_ && status_ == kOptimal && error_ == kOk)
        status_ = kInterrupted;
    if (!stop_)
        status_ = pool_.empty() ? kInfeasible : kOptimal;
    if (!stop_)
        root_bound_ = pool_.empty() ? kInf : best();
    return error_;
}

} // namespace

int run_search(GRBmodel *model) {
    Problem p;
    const std::string why = build_problem(model, p);
    if (!why.empty())
        return fail(model, kInvalidArgument, "Stand-in search cannot solve this model exactly: " + why);
    mark_exact(p);
    const bool log = param(model->env, "OutputFlag") != 0 && param(model->env, "LogToConsole") != 0;
    if (log) {
        std::printf("Stand-in Gurobi 13.0.1: %zu columns, %zu rows\n", model->cols.size(), model->rows.size());
        std::fflush(stdout);
    }
    Search search(model, p, true);
    // A start vector seeds the incumbent before the search.
    std::vector<double> start(p.n);
    bool any_start = false;
    for (size_t j = 0; j < p.n; ++j) {
        start[j] = model->cols[j].start;
        any_start = any_start || std::fabs(start[j]) < GRB_INFINITY;
    }
    if (any_start)
        search.offer(start, nullptr);
    const int code = search.run();
    Result &r = model->result;
    r = Result{};
    r.solved = true;
    r.status = search.status();
    r.nodes = search.nodes();
    r.bound = model->sense * search.bound();
    for (auto &[obj, x] : search.pool()) {
        r.pool_obj.push_back(model->sense * obj.d);
        r.pool.push_back(std::move(x));
    }
    if (log) {
        std::printf("Explored %.0f nodes; status %d, best objective %.10g, bound %.10g\n", r.nodes, r.status,
                    r.pool.empty() ? GRB_INFINITY : r.pool_obj[0], r.bound);
        std::fflush(stdout);
    }
    return code;
}

int callback_get(void *cbdata, int where, int what, void *result) {
    auto *d = static_cast<CallbackData *>(cbdata);
    if (d == nullptr || result == nullptr)
        return kNullArgument;
    Search &s = *d->search;
    auto *out = static_cast<double *>(result);
    if (where != d->where)
        return fail(s.model_, kCallback, "Callback data requested for another where-code");
    const double best = s.model_->sense * s.best();
    const double bound = s.model_->sense * s.bound();
    switch (what) {
    case 3000: case 4003: case 5003:
        *out = s.pool_.empty() ? GRB_INFINITY : best;
        return kOk;
    case GRB_CB_MIP_OBJBND: case GRB_CB_MIPSOL_OBJBND: case GRB_CB_MIPNODE_OBJBND:
        if ((what / 1000) != where)
            break;
        *out = bound;
        return kOk;
    case 3002:
        *out = s.nodes_;
        return kOk;
    case GRB_CB_MIPSOL_SOL:
        if (where != GRB_CB_MIPSOL || d->sol == nullptr)
            break;
        std::copy(d->sol->begin(), d->sol->end(), out);
        return kOk;
    case GRB_CB_MIPSOL_OBJ:
        if (where != GRB_CB_MIPSOL)
            break;
        *out = d->obj;
        return kOk;
    default:
        break;
    }
    return fail(s.model_, kInvalidArgument, "Unknown or unavailable callback data " + std::to_string(what));
}

int callback_solution(void *cbdata, const double *solution, double *objval) {
    auto *d = static_cast<CallbackData *>(cbdata);
    if (d == nullptr || solution == nullptr)
        return kNullArgument;
    if (d->where != GRB_CB_MIPNODE)
        return fail(d->search->model_, kCallback, "A solution can only be offered from a node callback");
    d->offered.assign(solution, solution + d->search->p_.n);
    d->has_offer = true;
    if (objval)
        *objval = GRB_INFINITY; // known once the search has tried it
    return kOk;
}

} // namespace standin
