#include "core_access/handles.hpp"

#include <new>
#include <stdexcept>
#include <string>

namespace zolvo {

// ---------------------------------------------------------------- VarArray

#if ZOLVO_MAXDEG != 0

void VarArray::push(uint32_t v) {
    for (auto &slot : slots) {
        if (slot == kEmptySlot) {
            slot = v;
            return;
        }
    }
    throw std::runtime_error("VarArray: degree exceeds MAXDEG capacity (" +
                             std::to_string(kCapacity) + ")");
}

void VarArray::append(const VarArray &other) {
    const unsigned mine = degree();
    const unsigned theirs = other.degree();
    if (mine + theirs > kCapacity)
        throw std::runtime_error("VarArray::append: degree exceeds MAXDEG capacity");
    for (unsigned i = 0; i < theirs; ++i)
        slots[mine + i] = other.slots[i];
}

std::vector<uint32_t> VarArray::flat() const {
    std::vector<uint32_t> out;
    for (uint32_t s : slots) {
        if (s == kEmptySlot)
            break;
        out.push_back(s);
    }
    return out;
}

#else

namespace {

// Entries of a block in use, terminator excluded.
unsigned block_length(const uint32_t *block) noexcept {
    unsigned n = 0;
    while (block[n] != kEmptySlot)
        ++n;
    return n;
}

// Capacity rule of a block: entries in use plus terminator, rounded up even.
unsigned block_capacity(unsigned used_with_terminator) noexcept {
    return (used_with_terminator + 1) & ~1u;
}

uint32_t *resize_block(uint32_t *block, unsigned entries) {
    auto *grown = static_cast<uint32_t *>(std::realloc(block, entries * sizeof(uint32_t)));
    if (grown == nullptr)
        throw std::bad_alloc();
    return grown;
}

} // namespace

VarArray::VarArray(const VarArray &other) : slots{other.slots[0], other.slots[1]} {
    if (other.more != nullptr && slots[0] != kEmptySlot && slots[1] != kEmptySlot &&
        other.more[0] != kEmptySlot) {
        const unsigned used = block_length(other.more) + 1;
        more = resize_block(nullptr, block_capacity(used));
        for (unsigned i = 0; i < used; ++i)
            more[i] = other.more[i];
    }
}

VarArray::VarArray(VarArray &&other) noexcept
    : slots{other.slots[0], other.slots[1]}, more(other.more) {
    other.slots[0] = other.slots[1] = kEmptySlot;
    other.more = nullptr;
}

VarArray &VarArray::operator=(const VarArray &other) {
    if (this != &other) {
        VarArray copy(other);
        swap(copy);
    }
    return *this;
}

VarArray &VarArray::operator=(VarArray &&other) noexcept {
    if (this != &other) {
        VarArray taken(std::move(other));
        swap(taken);
    }
    return *this;
}

unsigned VarArray::degree() const noexcept {
    if (slots[0] == kEmptySlot)
        return 0;
    if (slots[1] == kEmptySlot)
        return 1;
    return 2 + (more != nullptr ? block_length(more) : 0);
}

void VarArray::push(uint32_t v) {
    if (slots[0] == kEmptySlot) {
        slots[0] = v;
        return;
    }
    if (slots[1] == kEmptySlot) {
        slots[1] = v;
        return;
    }
    if (more == nullptr) {
        more = resize_block(nullptr, 2);
        more[0] = v;
        more[1] = kEmptySlot;
        return;
    }
    const unsigned t = block_length(more);
    if ((t + 1) % 2 == 0)
        more = resize_block(more, t + 3);
    more[t] = v;
    more[t + 1] = kEmptySlot;
}

void VarArray::append(const VarArray &other) {
    const std::vector<uint32_t> extra = other.flat();
    unsigned inline_free = (slots[0] == kEmptySlot) ? 2 : (slots[1] == kEmptySlot ? 1 : 0);
    std::size_t i = 0;
    const unsigned existing = more != nullptr ? block_length(more) : 0;
    const std::size_t to_block = extra.size() > inline_free ? extra.size() - inline_free : 0;
    if (to_block > 0) {
        // Size the block once for all further literals.
        more = resize_block(more, block_capacity(static_cast<unsigned>(existing + to_block + 1)));
        more[existing] = kEmptySlot;
    }
    for (; i < extra.size() && inline_free > 0; ++i, --inline_free)
        slots[slots[0] == kEmptySlot ? 0 : 1] = extra[i];
    unsigned at = existing;
    for (; i < extra.size(); ++i)
        more[at++] = extra[i];
    if (to_block > 0)
        more[at] = kEmptySlot;
}

std::vector<uint32_t> VarArray::flat() const {
    std::vector<uint32_t> out;
    if (slots[0] == kEmptySlot)
        return out;
    out.push_back(slots[0]);
    if (slots[1] == kEmptySlot)
        return out;
    out.push_back(slots[1]);
    if (more != nullptr)
        for (const uint32_t *p = more; *p != kEmptySlot; ++p)
            out.push_back(*p);
    return out;
}

#endif

// -------------------------------------------------------------------- Term

void *Term::to_impl() const {
    zolvo_var_base2_t base{vars.slots[0], vars.slots[1]};
    return zolvo_term_create_vararray(CoreIntIn(coeff).get(), base, vars.further());
}

// -------------------------------------------------------------------- Expr

Expr::Expr(const energy_t &k) : handle(zolvo_expr_create_int(CoreIntIn(k).get())) {}

Expr::Expr(Var v) : handle(zolvo_expr_create_var(v.index)) {}

Expr::Expr(const Term &t) {
    const std::vector<uint32_t> ids = t.vars_flat();
    handle = zolvo_expr_create_raw_term(CoreIntIn(t.coeff).get(), ids.empty() ? nullptr : ids.data(),
                                        static_cast<uint32_t>(ids.size()),
                                        CoreIntIn(energy_t(0)).get());
}

Expr::Expr(Term &&t) {
    zolvo_var_base2_t base{t.vars.slots[0], t.vars.slots[1]};
#if ZOLVO_MAXDEG == 0
    // The block travels with the two slots; the term gives all of them up.
    VarArray taken(std::move(t.vars));
    handle = zolvo_expr_create_move_term(CoreIntIn(t.coeff).get(), base, taken.further(),
                                         CoreIntIn(energy_t(0)).get());
#else
    VarArray taken = t.vars;
    t.vars.clear();
    handle = zolvo_expr_create_move_term(CoreIntIn(t.coeff).get(), base, taken.further(),
                                         CoreIntIn(energy_t(0)).get());
#endif
}

Expr &Expr::operator+=(const Term &t) {
    const std::vector<uint32_t> ids = t.vars_flat();
    zolvo_expr_iadd_raw_term(handle, CoreIntIn(t.coeff).get(), ids.empty() ? nullptr : ids.data(),
                             static_cast<uint32_t>(ids.size()));
    return *this;
}

Expr &Expr::operator-=(const Term &t) {
    const std::vector<uint32_t> ids = t.vars_flat();
    zolvo_expr_isub_raw_term(handle, CoreIntIn(t.coeff).get(), ids.empty() ? nullptr : ids.data(),
                             static_cast<uint32_t>(ids.size()));
    return *this;
}

Expr &Expr::operator+=(const energy_t &k) {
    zolvo_expr_iadd_int(handle, CoreIntIn(k).get());
    return *this;
}

Expr operator*(const Expr &e, Var v) {
    Expr variable(v);
    return Expr(zolvo_expr_mul_expr(e.handle, variable.handle));
}

Expr _between(const Expr &e, const energy_t &lo, const energy_t &hi) {
    Expr penalty(zolvo_between(e.handle, CoreIntIn(lo).get(), CoreIntIn(hi).get()));
    Expr comparison(zolvo_exprexprelem_create(penalty.handle, e.handle));
    zolvo_exprexpr_set_bounds(comparison.handle, CoreIntIn(lo).get(), CoreIntIn(hi).get());
    return comparison;
}

Expr _one_sided(const Expr &e, const energy_t &k, bool lower) {
    Expr comparison = lower ? _between(e, k, core_int(zolvo_expr_pos_sum, e.handle))
                            : _between(e, core_int(zolvo_expr_neg_sum, e.handle), k);
    zolvo_cons_leave_open(comparison.handle, lower ? kOpenHigh : kOpenLow);
    return comparison;
}

// --------------------------------------------------------------------- Sol

int32_t literal_value(const void *sol, uint32_t literal) {
    if (zolvo_sol_has(sol, literal) != 0)
        return zolvo_sol_get(sol, literal);
    return (literal & kNegBit) != 0 ? 1 : 0;
}

energy_t Sol::energy() const {
    return core_int(zolvo_sol_energy, handle);
}

} // namespace zolvo
