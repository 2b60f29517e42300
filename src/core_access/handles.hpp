// Value classes over core objects and the few operators the bindings share.
//
// Var, IntVar and Term live entirely in the module; Expr, Model and Sol each
// own exactly one core handle (copy = clone, move = take, destroy = release);
// SolverSol adds the further solutions and the run information of a search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "builds/settings.hpp"
#include "core_access/core_api.hpp"
#include "core_access/ints.hpp"
#include "core_access/params.hpp"
#include "zolvo/term_layout.hpp"

namespace zolvo {


struct Var {
    uint32_t index;
};

struct IntVar {
    uint32_t id;
};

// The variable list of a term, laid out as the slots (and `more`) of the
// interface's TermRecord (zolvo/term_layout.hpp).  Bounded builds hold MAXDEG
// inline slots; the unbounded builds hold two inline slots and a heap block
// for the third and later literals, ended by kEmptySlot, whose capacity is
// always the number of entries in use (terminator included) rounded up to an
// even number.
#if ZOLVO_MAXDEG != 0
class VarArray {
public:
    static constexpr unsigned kCapacity = ZOLVO_MAXDEG;
    uint32_t slots[kCapacity];

    VarArray() noexcept {
        for (auto &s : slots)
            s = kEmptySlot;
    }
    unsigned degree() const noexcept {
        unsigned n = 0;
        while (n < kCapacity && slots[n] != kEmptySlot)
            ++n;
        return n;
    }
    void push(uint32_t v);
    void append(const VarArray &other);
    std::vector<uint32_t> flat() const;
    // Pointer to the slots after the first two when a third literal is held.
    const uint32_t *further() const noexcept {
        if constexpr (kCapacity > 2)
            return slots[2] != kEmptySlot ? &slots[2] : nullptr;
        else
            return nullptr;
    }
    void clear() noexcept {
        for (auto &s : slots)
            s = kEmptySlot;
    }
};
#else
class VarArray {
public:
    uint32_t slots[2] = {kEmptySlot, kEmptySlot};
    uint32_t *more = nullptr;

    VarArray() noexcept = default;
    VarArray(const VarArray &other);
    VarArray(VarArray &&other) noexcept;
    VarArray &operator=(const VarArray &other);
    VarArray &operator=(VarArray &&other) noexcept;
    ~VarArray() { std::free(more); }

    unsigned degree() const noexcept;
    void push(uint32_t v);
    void append(const VarArray &other);
    std::vector<uint32_t> flat() const;
    const uint32_t *further() const noexcept { return more; }
    void clear() noexcept {
        std::free(more);
        more = nullptr;
        slots[0] = slots[1] = kEmptySlot;
    }

private:
    void swap(VarArray &other) noexcept {
        std::swap(slots[0], other.slots[0]);
        std::swap(slots[1], other.slots[1]);
        std::swap(more, other.more);
    }
};
#endif

// The expression-array functions read a Term in place as a TermRecord, so
// its layout is checked against that record below.
struct Term {
    coeff_t coeff{};
    VarArray vars;

    unsigned degree() const noexcept { return vars.degree(); }
    std::vector<uint32_t> vars_flat() const { return vars.flat(); }
    // New core term object of this term.
    void *to_impl() const;
};

static_assert(std::is_standard_layout_v<Term> && std::is_standard_layout_v<TermRecord>,
              "offsetof below needs standard-layout types");
static_assert(sizeof(Term) == sizeof(TermRecord) && alignof(Term) == alignof(TermRecord));
static_assert(std::is_same_v<decltype(Term::coeff), decltype(TermRecord::coeff)> &&
              offsetof(Term, coeff) == offsetof(TermRecord, coeff));
static_assert(std::is_same_v<decltype(VarArray::slots), decltype(TermRecord::slots)> &&
              offsetof(Term, vars) + offsetof(VarArray, slots) == offsetof(TermRecord, slots));
#if ZOLVO_MAXDEG == 0
static_assert(std::is_same_v<decltype(VarArray::more), decltype(TermRecord::more)> &&
              offsetof(Term, vars) + offsetof(VarArray, more) == offsetof(TermRecord, more));
#endif

class Expr {
public:
    void *handle = nullptr;

    Expr() noexcept = default;
    // Adopts a handle a core creator, clone, operation or transform returned.
    explicit Expr(void *adopted) noexcept : handle(adopted) {}
    explicit Expr(const energy_t &k);
    explicit Expr(Var v);
    explicit Expr(const Term &t);
    explicit Expr(Term &&t);

    Expr(const Expr &other) : handle(other.handle ? zolvo_expr_clone(other.handle) : nullptr) {}
    Expr(Expr &&other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    Expr &operator=(Expr other) noexcept {
        std::swap(handle, other.handle);
        return *this;
    }
    ~Expr() {
        if (handle)
            zolvo_expr_destroy(handle);
    }

    // Gives the handle up to the caller.
    void *release() noexcept { return std::exchange(handle, nullptr); }

    // Takes the content of `fresh` into this object's own core object, which
    // keeps its handle: the hash of a Python Expr, and a core call that
    // borrows the handle while user code runs, go on naming this object.
    // The old content leaves with `fresh`.
    Expr &take_content(Expr fresh) {
        zolvo_expr_swap(handle, fresh.handle);
        return *this;
    }

    Expr &operator+=(const Term &t);
    Expr &operator-=(const Term &t);
    Expr &operator+=(const energy_t &k);
};

Expr operator*(const Expr &e, Var v);
Expr _between(const Expr &e, const energy_t &lo, const energy_t &hi);
// e >= k (lower) or e <= k: the range whose other side is left open, so it
// is the body's term sum on that side now and after any change of the body.
Expr _one_sided(const Expr &e, const energy_t &k, bool lower);

class Model {
public:
    void *handle = nullptr;

    Model() noexcept = default;
    explicit Model(void *adopted) noexcept : handle(adopted) {}
    Model(const Model &other) : handle(other.handle ? zolvo_model_clone(other.handle) : nullptr) {}
    Model(Model &&other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    Model &operator=(Model other) noexcept {
        std::swap(handle, other.handle);
        return *this;
    }
    ~Model() {
        if (handle)
            zolvo_model_destroy(handle);
    }
    void *release() noexcept { return std::exchange(handle, nullptr); }

    // By-value views of a native constraint and of the free-form penalty
    // remainder, for the Gurobi formulation (solve/model_views.hpp).
    struct NativeConstraintView;
    struct PenaltyRemainderView;
    NativeConstraintView native_constraint(uint64_t i) const;
    PenaltyRemainderView penalty_remainder() const;
};

class Sol {
public:
    void *handle = nullptr;

    Sol() noexcept = default;
    explicit Sol(void *adopted) noexcept : handle(adopted) {}
    Sol(const Sol &other) : handle(other.handle ? zolvo_sol_clone(other.handle) : nullptr) {}
    Sol(Sol &&other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    Sol &operator=(Sol other) noexcept {
        std::swap(handle, other.handle);
        return *this;
    }
    ~Sol() {
        if (handle)
            zolvo_sol_destroy(handle);
    }
    void *release() noexcept { return std::exchange(handle, nullptr); }

    // The energy stored in the solution (not recomputed, validity unchecked).
    energy_t energy() const;
};

// Value of a literal under a solution handle: a variable the solution does
// not cover reads 0, its negation 1.
int32_t literal_value(const void *sol, uint32_t literal);

class SolverSol : public Sol {
public:
    std::vector<Sol> sols;
    KeyValueVector info;

    SolverSol() = default;
    SolverSol(const SolverSol &) = delete;
    SolverSol &operator=(const SolverSol &) = delete;
    SolverSol(SolverSol &&other) noexcept
        : Sol(std::move(static_cast<Sol &>(other))), sols(std::move(other.sols)),
          info(std::move(other.info)) {}
    // Run information first, then the further solutions, then the best one.
    ~SolverSol() {
        info.clear_all();
        sols.clear();
    }
};

} // namespace zolvo
