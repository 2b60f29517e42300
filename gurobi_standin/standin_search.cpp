// The exact search: depth-first branch and bound over the binary and
// integer columns, with the continuous "distance" columns set to their
// smallest feasible value at each leaf, in the arithmetic the model admits
// (standin_problem.hpp): integers without any tolerance on an integral
// model, doubles with a relative tolerance otherwise.
#include "standin_problem.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

// What a callback may ask for, taken when it is called (a callback runs on
// the search's thread, so nothing changes meanwhile).
struct CallbackData {
    CallbackData(GRBmodel *m, int w, size_t columns, double b, double bd, double count)
        : model(m), where(w), n(columns), best(b), bound(bd), nodes(count) {}
    GRBmodel *model;
    int where;
    size_t n;
    double best, bound, nodes;
    const std::vector<double> *sol = nullptr;
    double obj = 0.0;
    std::vector<double> offered;
    bool has_offer = false;
};

template <class N> class Search {
public:
    using Entry = std::pair<N, std::vector<N>>;

    Search(GRBmodel *model, const ProblemT<N> &p, bool with_callbacks)
        : model_(model), p_(p), callbacks_(with_callbacks && model->cb != nullptr), lo_(p.lo), hi_(p.hi),
          x_(p.n, N(0)) {
        const double pool_mode = param(model->env, "PoolSearchMode");
        pool_mode2_ = pool_mode == 2;
        pool_cap_ = static_cast<size_t>(param(model->env, "PoolSolutions"));
        time_limit_ = param(model->env, "TimeLimit");
        node_limit_ = param(model->env, "NodeLimit");
    }

    // Restricts column j to one value (a start vector's defined entry).
    bool fix(size_t j, double v) {
        if (std::fabs(v - std::round(v)) > kTol)
            return false;
        const N value = Num<N>::of(std::round(v));
        if (value < lo_[j] || value > hi_[j])
            return false;
        lo_[j] = hi_[j] = value;
        return true;
    }
    void set_pool_cap(size_t cap) { pool_cap_ = cap, pool_mode2_ = false; }
    void set_node_limit(double n) { node_limit_ = n; }

    // Runs the search from the current box; returns an error code.
    int run();
    // A start vector (Start, GRBcbsolution): completed by a sub-search
    // over its undefined integer entries; joins the pool when feasible.
    void offer(const std::vector<double> &v);

    int status() const { return status_; }
    double nodes() const { return nodes_; }
    // The best objective (infinity before the first), and the bound: the
    // root's until the search completes, then the optimum itself.
    double best() const { return pool_.empty() ? kInf : Num<N>::to_double(pool_.front().first); }
    double bound() const;
    std::vector<Entry> &pool() { return pool_; }

private:
    N lower_bound() const;
    bool rows_hold_at_root();
    bool fix_and_check(size_t j, const N &v, N (&undo)[2]);
    void dfs(size_t depth);
    bool node_checks();
    bool stopped_by(bool clock);
    void refused_value_checks();
    void leaf();
    bool complete_leaf(std::vector<N> &x, N &obj) const;
    void accept(const N &obj, const std::vector<N> &x);
    CallbackData data(int where) const {
        return {model_, where, p_.n, model_->sense * best(), model_->sense * bound(), nodes_};
    }
    int callback(CallbackData &data);
    const N *prune_threshold() const;

    GRBmodel *model_;
    const ProblemT<N> &p_;
    bool callbacks_;
    std::vector<N> lo_, hi_, x_;
    std::vector<N> rmin_, rmax_;
    std::vector<Entry> pool_;
    bool pool_mode2_ = false;
    size_t pool_cap_ = 10;
    double time_limit_ = GRB_INFINITY, node_limit_ = GRB_INFINITY;
    double nodes_ = 0.0;
    uint64_t refused_values_ = 0;
    N root_bound_ = 0;
    bool complete_ = false;
    int status_ = kOptimal;
    int error_ = kOk;
    bool stop_ = false;
    Clock::time_point start_ = Clock::now();
};

template <class N> N Search<N>::lower_bound() const {
    N lb = p_.objcon;
    for (size_t j = 0; j < p_.n; ++j)
        if (p_.c[j] != 0)
            lb += std::min(N(p_.c[j] * lo_[j]), N(p_.c[j] * hi_[j]));
    for (const auto &t : p_.q) {
        const size_t a = static_cast<size_t>(t.a), b = static_cast<size_t>(t.b);
        lb += term_min(t.v, lo_[a], hi_[a], lo_[b], hi_[b], a == b);
    }
    if constexpr (!Num<N>::exact)
        return std::isnan(lb) ? -kInf : lb; // an unbounded column times 0
    else
        return lb;
}

template <class N> double Search<N>::bound() const {
    if (complete_)
        return best();
    const double root = Num<N>::to_double(root_bound_);
    return pool_.empty() || root < best() ? root : best();
}

// The value a node's bound must stay below to be searched; null: none.
template <class N> const N *Search<N>::prune_threshold() const {
    if (pool_.empty())
        return nullptr;
    if (pool_mode2_)
        return pool_.size() < pool_cap_ ? nullptr : &pool_.back().first;
    return &pool_.front().first;
}

template <class N> bool Search<N>::rows_hold_at_root() {
    const size_t m = p_.rows.size();
    rmin_.assign(m, N(0));
    rmax_.assign(m, N(0));
    for (size_t r = 0; r < m; ++r) {
        const LinRowT<N> &row = p_.rows[r];
        for (size_t k = 0; k < row.ind.size(); ++k) {
            const size_t j = static_cast<size_t>(row.ind[k]);
            const N a = row.val[k] * lo_[j], b = row.val[k] * hi_[j];
            rmin_[r] += std::min(a, b);
            rmax_[r] += std::max(a, b);
        }
        if ((row.sense != '>' && !row_holds('<', rmin_[r], row.rhs)) ||
            (row.sense != '<' && !row_holds('>', rmax_[r], row.rhs)))
            return false;
    }
    return true;
}

// Fixes column j at v, updating the activities of its rows; false when one
// of them can no longer hold.  undo receives the box to restore.
template <class N> bool Search<N>::fix_and_check(size_t j, const N &v, N (&undo)[2]) {
    undo[0] = lo_[j];
    undo[1] = hi_[j];
    bool ok = true;
    for (const auto &[r, a] : p_.col_rows[j]) {
        const size_t ri = static_cast<size_t>(r);
        rmin_[ri] += a * v - std::min(N(a * lo_[j]), N(a * hi_[j]));
        rmax_[ri] += a * v - std::max(N(a * lo_[j]), N(a * hi_[j]));
        const LinRowT<N> &row = p_.rows[ri];
        if ((row.sense != '>' && !row_holds('<', rmin_[ri], row.rhs)) ||
            (row.sense != '<' && !row_holds('>', rmax_[ri], row.rhs)))
            ok = false;
    }
    lo_[j] = hi_[j] = x_[j] = v;
    return ok;
}

template <class N> int Search<N>::callback(CallbackData &data) {
    if (!callbacks_)
        return 0;
    const int r = model_->cb(model_, &data, data.where, model_->usrdata);
    if (r != 0) {
        error_ = fail(model_, kCallback, "Callback returned a nonzero value");
        stop_ = true;
    }
    return r;
}

// Whether GRBterminate, or with `clock` the time limit, ends the search
// now; if so the search stops with that status.
template <class N> bool Search<N>::stopped_by(bool clock) {
    if (model_->terminate.load(std::memory_order_relaxed)) {
        status_ = kInterrupted;
        stop_ = true;
        return true;
    }
    if (clock && std::chrono::duration<double>(Clock::now() - start_).count() >= time_limit_) {
        status_ = kTimeLimit;
        stop_ = true;
        return true;
    }
    return false;
}

// A value its rows refuse is no node, but a wide integer range can refuse
// millions in a row: every so many of them the search looks at
// GRBterminate and its time limit as a node does.
template <class N> void Search<N>::refused_value_checks() {
    if (++refused_values_ % 1024 == 0)
        stopped_by(true);
}

template <class N> bool Search<N>::node_checks() {
    nodes_ += 1;
    if (stopped_by(false))
        return false;
    if (nodes_ > node_limit_) {
        status_ = 8; // NODE_LIMIT
        stop_ = true;
        return false;
    }
    const bool periodic = static_cast<long long>(nodes_) % 64 == 0;
    if (periodic && stopped_by(true))
        return false;
    if (!callbacks_)
        return true;
    if (periodic) {
        CallbackData mip = data(GRB_CB_MIP);
        callback(mip);
    }
    CallbackData node = data(GRB_CB_MIPNODE);
    callback(node);
    if (node.has_offer && !stop_)
        offer(node.offered);
    return !stop_;
}

template <class N> void Search<N>::dfs(size_t depth) {
    if (stop_ || !node_checks())
        return;
    // Only a node that may hold a better value is searched (in doubles:
    // better by more than the tolerance).
    if (const N *threshold = prune_threshold()) {
        if (lower_bound() >= *threshold - Num<N>::slack(*threshold))
            return;
    }
    if (depth == p_.ints.size()) {
        leaf();
        return;
    }
    const size_t j = static_cast<size_t>(p_.ints[depth]);
    const N lo = lo_[j], hi = hi_[j];
    N undo[2];
    for (N v = lo; v <= hi && !stop_; v += 1) {
        if (fix_and_check(j, v, undo))
            dfs(depth + 1);
        else
            refused_value_checks();
        // Undo: restore the row sums of column j and its box.
        for (const auto &[r, a] : p_.col_rows[j]) {
            const size_t ri = static_cast<size_t>(r);
            rmin_[ri] -= a * v - std::min(N(a * undo[0]), N(a * undo[1]));
            rmax_[ri] -= a * v - std::max(N(a * undo[0]), N(a * undo[1]));
        }
        lo_[j] = undo[0];
        hi_[j] = undo[1];
    }
}

// Sets the continuous columns of a full integer assignment to their least
// feasible values and evaluates it; false when it violates a row.
template <class N> bool Search<N>::complete_leaf(std::vector<N> &x, N &obj) const {
    for (const LinRowT<N> &r : p_.rows)
        if (!row_holds(r.sense, row_activity(r, x), r.rhs))
            return false;
    for (int t : p_.conts)
        x[static_cast<size_t>(t)] = p_.lo[static_cast<size_t>(t)];
    for (const DistRowT<N> &d : p_.dist) {
        // at is +-1 on an integral model: the division is exact.
        const N need = (d.rest.rhs - row_activity(d.rest, x)) / d.at;
        N &xt = x[static_cast<size_t>(d.t)];
        if (need > xt)
            xt = need;
    }
    for (int t : p_.conts) {
        const N &hi = p_.hi[static_cast<size_t>(t)];
        if (x[static_cast<size_t>(t)] > hi + Num<N>::slack(hi))
            return false;
    }
    obj = p_.objcon;
    for (size_t j = 0; j < p_.n; ++j)
        obj += p_.c[j] * x[j];
    for (const auto &t : p_.q)
        obj += t.v * x[static_cast<size_t>(t.a)] * x[static_cast<size_t>(t.b)];
    return true;
}

template <class N> void Search<N>::leaf() {
    std::vector<N> x = x_;
    N obj;
    if (complete_leaf(x, obj))
        accept(obj, x);
}

template <class N> void Search<N>::accept(const N &obj, const std::vector<N> &x) {
    for (const auto &entry : pool_)
        if (entry.second == x)
            return;
    const bool improves = pool_.empty() || obj < pool_.front().first - Num<N>::slack(obj);
    if (!pool_mode2_ && !improves)
        return;
    if (pool_.size() >= pool_cap_ && !(obj < pool_.back().first))
        return;
    auto at = std::upper_bound(pool_.begin(), pool_.end(), obj,
                               [](const N &o, const Entry &e) { return o < e.first; });
    pool_.insert(at, {obj, x});
    if (pool_.size() > pool_cap_)
        pool_.pop_back();
    if (improves && callbacks_) {
        std::vector<double> values;
        for (const N &v : x)
            values.push_back(Num<N>::to_double(v));
        CallbackData sol = data(GRB_CB_MIPSOL);
        sol.sol = &values;
        sol.obj = model_->sense * Num<N>::to_double(obj);
        callback(sol);
    }
}

template <class N> void Search<N>::offer(const std::vector<double> &v) {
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
    accept(obj, x);
}

template <class N> int Search<N>::run() {
    start_ = Clock::now();
    root_bound_ = lower_bound();
    if (callbacks_) {
        CallbackData poll = data(GRB_CB_POLLING);
        callback(poll);
    }
    if (!stop_ && rows_hold_at_root())
        dfs(0);
    if (stop_ && status_ == kOptimal && error_ == kOk)
        status_ = kInterrupted;
    if (!stop_) {
        status_ = pool_.empty() ? kInfeasible : kOptimal;
        complete_ = true;
    }
    return error_;
}

template <class N> int run_typed(GRBmodel *model, const ProblemT<N> &p, bool log) {
    Search<N> search(model, p, true);
    // A start vector seeds the incumbent before the search.
    std::vector<double> start(p.n);
    bool any_start = false;
    for (size_t j = 0; j < p.n; ++j) {
        start[j] = model->cols[j].start;
        any_start = any_start || std::fabs(start[j]) < GRB_INFINITY;
    }
    if (any_start)
        search.offer(start);
    const int code = search.run();
    Result &r = model->result;
    r = Result{};
    r.solved = true;
    r.status = search.status();
    r.nodes = search.nodes();
    r.bound = model->sense * search.bound();
    for (auto &[obj, x] : search.pool()) {
        r.pool_obj.push_back(model->sense * Num<N>::to_double(obj));
        std::vector<double> values;
        for (const N &v : x)
            values.push_back(Num<N>::to_double(v));
        r.pool.push_back(std::move(values));
    }
    if (log) {
        std::printf("Explored %.0f nodes; status %d, best objective %.10g, bound %.10g\n", r.nodes, r.status,
                    r.pool.empty() ? GRB_INFINITY : r.pool_obj[0], r.bound);
        std::fflush(stdout);
    }
    return code;
}

} // namespace

int run_search(GRBmodel *model) {
    Problem p;
    const std::string why = build_problem(model, p);
    if (!why.empty())
        return fail(model, kInvalidArgument, "Stand-in search cannot solve this model exactly: " + why);
    const bool log = param(model->env, "OutputFlag") != 0 && param(model->env, "LogToConsole") != 0;
    if (log) {
        std::printf("Stand-in Gurobi 13.0.1: %zu columns, %zu rows\n", model->cols.size(), model->rows.size());
        std::fflush(stdout);
    }
    switch (arithmetic_of(p)) {
    case Arithmetic::Wide:
        return run_typed(model, exact_problem<Wide>(p), log);
    case Arithmetic::Big:
        return run_typed(model, exact_problem<Big>(p), log);
    default:
        return run_typed(model, p, log);
    }
}

int callback_get(void *cbdata, int where, int what, void *result) {
    auto *d = static_cast<CallbackData *>(cbdata);
    if (d == nullptr || result == nullptr)
        return kNullArgument;
    auto *out = static_cast<double *>(result);
    if (where != d->where)
        return fail(d->model, kCallback, "Callback data requested for another where-code");
    switch (what) {
    case 3000: case 4003: case 5003:
        *out = std::fabs(d->best) < kInf ? d->best : GRB_INFINITY;
        return kOk;
    case GRB_CB_MIP_OBJBND: case GRB_CB_MIPSOL_OBJBND: case GRB_CB_MIPNODE_OBJBND:
        if ((what / 1000) != where)
            break;
        *out = d->bound;
        return kOk;
    case 3002:
        *out = d->nodes;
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
    return fail(d->model, kInvalidArgument, "Unknown or unavailable callback data " + std::to_string(what));
}

int callback_solution(void *cbdata, const double *solution, double *objval) {
    auto *d = static_cast<CallbackData *>(cbdata);
    if (d == nullptr || solution == nullptr)
        return kNullArgument;
    if (d->where != GRB_CB_MIPNODE)
        return fail(d->model, kCallback, "A solution can only be offered from a node callback");
    d->offered.assign(solution, solution + d->n);
    d->has_offer = true;
    if (objval)
        *objval = GRB_INFINITY; // known once the search has tried it
    return kOk;
}

} // namespace standin
