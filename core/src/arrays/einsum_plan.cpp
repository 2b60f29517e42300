// The planner of einsum: the steps of a contraction, chosen from estimates of
// the operands alone, before anything is computed.
#include "arrays/einsum_parts.hpp"

namespace zolvo::core::ein {

std::string kept_letters(const Subscripts &sp, const std::string &letters, const std::vector<std::string> &axes,
                         size_t a, size_t b) {
    std::string keep;
    for (char c : unique_letters(letters)) {
        bool need = sp.output.find(c) != std::string::npos;
        for (size_t k = 0; k < axes.size() && !need; ++k)
            need = k != a && k != b && axes[k].find(c) != std::string::npos;
        if (need)
            keep.push_back(c);
    }
    return keep;
}

std::vector<Estimate> estimates(const std::vector<EinOperand> &ops) {
    std::vector<Estimate> es;
    for (const auto &o : ops) {
        Estimate e;
        e.axes = o.axes;
        e.kind = o.kind;
        const double size = static_cast<double>(o.shape->total);
        uint64_t items = 0;
        if (o.kind == kEinsumInts) {
            for (const auto &v : o.ints->vals)
                items += v != 0;
        } else if (o.kind == kEinsumExprs) {
            for (uint64_t k = 0; k < o.shape->total; ++k) {
                const Span s = o.exprs->span(k);
                items += s.size() + (*s.constant != 0);
            }
        }
        if (o.kind != kEinsumVars)
            e.fill = size == 0 ? 0 : static_cast<double>(items) / size;
        // Comparisons and the like keep their scalar path in the expansion.
        e.foldable = o.kind != kEinsumInts && unique_letters(o.axes).size() == o.axes.size();
        if (e.foldable && o.kind == kEinsumExprs && o.exprs->may_hold_non_plain())
            for (uint64_t k = 0; k < o.shape->total && e.foldable; ++k)
                e.foldable = o.exprs->plain(k);
        es.push_back(std::move(e));
    }
    return es;
}

namespace {

// An integer operand times a symbolic one keeps the symbolic side linear, so
// such pairs are folded first when that lowers the estimated work: an
// integer operand costs its nonzeros, not its extents, so a shift or a
// permutation folded into a variable operand leaves one term per element
// instead of a dense integer tensor over every letter of both.  Products of
// symbolic operands are never made as intermediates: the final expansion
// multiplies them once, straight into the result.

// A product term against a step of the odometer, when every symbolic operand
// is a variable array (a tight loop) and otherwise (term by term through the
// expression runs).
constexpr double kTermWork = 4, kExprTermWork = 8;

double volume(const Subscripts &sp, const std::string &letters) {
    double v = 1;
    for (char c : unique_letters(letters))
        v *= static_cast<double>(extent_of(sp, c));
    return v;
}

// The work of the expansion over these operands: the dense integer tensor,
// every assignment of the letters, and the product terms.
double expansion_work(const Subscripts &sp, const std::vector<const Estimate *> &es) {
    std::string all, ints;
    double fill = 1;
    bool exprs = false;
    for (const auto *e : es) {
        all += e->axes;
        if (e->kind == kEinsumInts)
            ints += e->axes;
        fill *= e->fill;
        exprs |= e->kind == kEinsumExprs;
    }
    const double loop = volume(sp, all);
    return (ints.empty() ? 0 : volume(sp, ints)) + loop + (exprs ? kExprTermWork : kTermWork) * loop * fill;
}

// The operands still to be used, as slots in order, with their estimates.
class Live {
public:
    explicit Live(std::vector<Estimate> es) : es_(std::move(es)) {
        for (size_t k = 0; k < es_.size(); ++k)
            slots_.push_back(k);
    }
    size_t size() const { return slots_.size(); }
    const Estimate &at(size_t pos) const { return es_[slots_[pos]]; }
    std::vector<std::string> axes() const {
        std::vector<std::string> r;
        for (size_t s : slots_)
            r.push_back(es_[s].axes);
        return r;
    }
    std::vector<const Estimate *> without(size_t a, size_t b) const {
        std::vector<const Estimate *> r;
        for (size_t k = 0; k < slots_.size(); ++k)
            if (k != a && k != b)
                r.push_back(&es_[slots_[k]]);
        return r;
    }
    // Records the step on positions a and b; its result takes the place of
    // `into` (a or b) and the other goes.
    void combine(Plan &p, Step::Op op, size_t a, size_t b, size_t into, Estimate result) {
        p.steps.push_back({op, slots_[a], slots_[b], result.axes});
        slots_[into] = es_.size();
        es_.push_back(std::move(result));
        const size_t gone = into == a ? b : a;
        if (gone != into)
            slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(gone));
    }
    const std::vector<size_t> &slots() const { return slots_; }

private:
    std::vector<Estimate> es_; // every slot's, the steps' results after the operands
    std::vector<size_t> slots_;
};

struct Fold {
    size_t int_slot = 0, sym_slot = 0;
    Estimate result;
};

// The fold of an integer and a symbolic operand that lowers the estimated
// work of the rest most (the first such pair on a tie), if any does.
bool best_fold(const Subscripts &sp, const Live &live, Fold &best) {
    const std::vector<std::string> axes = live.axes();
    double least = expansion_work(sp, live.without(live.size(), live.size()));
    bool found = false;
    for (size_t a = 0; a < live.size(); ++a) {
        const Estimate &ea = live.at(a);
        if (ea.kind != kEinsumInts || unique_letters(ea.axes).size() != ea.axes.size())
            continue;
        for (size_t s = 0; s < live.size(); ++s) {
            const Estimate &es = live.at(s);
            if (!es.foldable)
                continue;
            const std::string keep = kept_letters(sp, es.axes + ea.axes, axes, a, s);
            bool sums_shared = false;
            for (char c : ea.axes)
                sums_shared |= es.axes.find(c) != std::string::npos && keep.find(c) == std::string::npos;
            if (!sums_shared)
                continue;
            std::string free;
            for (char c : es.axes)
                if (ea.axes.find(c) == std::string::npos)
                    free.push_back(c);
            const double records = ea.fill * volume(sp, ea.axes) * volume(sp, free);
            const double size = volume(sp, keep);
            Estimate r{keep, kEinsumExprs, size == 0 ? 0 : records * es.fill / size, true};
            std::vector<const Estimate *> after = live.without(a, s);
            after.push_back(&r);
            const double work = records * (1 + kTermWork * es.fill) + size + expansion_work(sp, after);
            if (work < least) {
                least = work;
                best = {a, s, std::move(r)};
                found = true;
            }
        }
    }
    return found;
}

// The positions of the integer operands.
std::vector<size_t> integer_positions(const Live &live) {
    std::vector<size_t> r;
    for (size_t k = 0; k < live.size(); ++k)
        if (live.at(k).kind == kEinsumInts)
            r.push_back(k);
    return r;
}

} // namespace

// Folds first (greedy, the cheapest pair each time, while a fold lowers the
// work); then the integer operands alone: each one's diagonals and the
// letters no one else needs go first, then pairs, the one with the smallest
// enumeration first (the first such pair on a tie), summing out what no one
// else needs; an integer result is last laid out in the output's order.
Plan plan(const Subscripts &sp, std::vector<Estimate> es) {
    Plan p;
    Live live(std::move(es));
    for (Fold f; best_fold(sp, live, f);)
        live.combine(p, Step::Op::Fold, f.int_slot, f.sym_slot, f.sym_slot, std::move(f.result));
    for (size_t a : integer_positions(live)) {
        const Estimate &e = live.at(a);
        const std::string keep = kept_letters(sp, e.axes, live.axes(), a, a);
        if (keep != e.axes)
            live.combine(p, Step::Op::Contract, a, a, a, {keep, kEinsumInts, e.fill, false});
    }
    for (std::vector<size_t> ints = integer_positions(live); ints.size() > 1; ints = integer_positions(live)) {
        size_t ba = 0, bb = 1;
        uint64_t least = UINT64_MAX;
        for (size_t i = 0; i < ints.size(); ++i)
            for (size_t j = i + 1; j < ints.size(); ++j) {
                uint64_t cost = 1;
                for (char c : unique_letters(live.at(ints[i]).axes + live.at(ints[j]).axes))
                    cost = checked_mul(cost, std::max<uint64_t>(extent_of(sp, c), 1));
                if (cost < least) {
                    least = cost;
                    ba = i;
                    bb = j;
                }
            }
        const size_t a = ints[ba], b = ints[bb];
        const std::string keep = kept_letters(sp, live.at(a).axes + live.at(b).axes, live.axes(), a, b);
        live.combine(p, Step::Op::Contract, a, b, a, {keep, kEinsumInts, 1, false});
    }
    if (live.size() == 1 && live.at(0).kind == kEinsumInts && live.at(0).axes != sp.output)
        live.combine(p, Step::Op::Contract, 0, 0, 0, {sp.output, kEinsumInts, 1, false});
    p.last = live.slots();
    return p;
}

} // namespace zolvo::core::ein
