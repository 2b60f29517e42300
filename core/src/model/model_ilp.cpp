// Integer-linear conversion of a model (zolvo_model_ilp_build, zolvo_ilp_*).
//
// Columns: the model's binary variables (kind 0, bounds 0..1) in model
// order, then its native integer variables (kind 1, their bounds).  No
// column stands for several bits, so zolvo_ilp_col_nbits is always 0.
// Objective: the model's degree-1 terms (a negated literal c*~x becomes
// c - c*x) and its constant.  Rows: one per native constraint, its linear
// part between lo - constant and hi - constant; a constraint is a hard row,
// its weight is not used.
// Converted are models with a linear objective whose native constraints
// are plain bounds with linear bodies and weights >= 0; for anything else
// zolvo_model_ilp_build returns null and zolvo_ilp_last_error tells why.
#include <stdexcept>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "zolvo/zolvo_core.h"

namespace zolvo::core {
namespace {

thread_local std::string g_last_error;

struct IlpHandle : LiveCounted, Tagged {
    static constexpr uint32_t kMagic = 0x494C5048u; // "ILPH"
    static constexpr const char *kNullText = ": null integer-linear handle";
    static constexpr const char *kWrongText = ": not an integer-linear handle";
    IlpHandle() : Tagged(kMagic) {}
    ModelPtr model;
    std::vector<int32_t> kind;
    std::vector<energy_t> lo, hi, obj;
    std::vector<uint32_t> model_var;
    energy_t obj_constant = 0;
    struct Row {
        std::vector<uint64_t> cols;
        std::vector<energy_t> coeffs;
        energy_t lo = 0, hi = 0;
    };
    std::vector<Row> rows;
};

const IlpHandle &ilp_of(const void *h, const char *fn) { return checked_handle<IlpHandle>(h, fn); }

uint64_t column_of(const ModelImage &m, uint32_t id) {
    return (id & kIntBit) ? m.var_count() + (id & kIndexMask) : id;
}

IlpHandle *build(const ModelPtr &mp) {
    const ModelImage &m = *mp;
    if (m.max_degree > 1)
        throw std::invalid_argument("the integer-linear form needs a linear objective; this model has terms of degree " +
                                    std::to_string(m.max_degree));
    auto h = std::make_unique<IlpHandle>();
    h->model = mp;
    const uint32_t n = m.var_count();
    for (uint32_t i = 0; i < n; ++i) {
        h->kind.push_back(0);
        h->lo.push_back(0);
        h->hi.push_back(1);
        h->model_var.push_back(i);
    }
    for (uint32_t j = 0; j < m.int_count(); ++j) {
        h->kind.push_back(1);
        h->lo.push_back(m.int_lo[j]);
        h->hi.push_back(m.int_hi[j]);
        h->model_var.push_back(j);
    }
    h->obj.assign(h->kind.size(), energy_t(0));
    h->obj_constant = m.constant;
    if (m.max_degree == 1) {
        const auto &d = *m.degrees[1];
        for (size_t t = 0; t < d.coeffs.size(); ++t) {
            const uint32_t id = d.ids[t];
            const energy_t c = d.coeffs[t];
            if (id & kNegBit) {
                h->obj_constant = add<energy_t>(h->obj_constant, c, "an objective constant");
                auto &o = h->obj[id & ~kNegBit];
                o = sub<energy_t>(o, c, "an objective coefficient");
            } else {
                auto &o = h->obj[column_of(m, id)];
                o = add<energy_t>(o, c, "an objective coefficient");
            }
        }
    }
    for (size_t ci = 0; ci < m.cons.size(); ++ci) {
        const auto &c = *m.cons[ci];
        const std::string which = "native constraint " + std::to_string(ci);
        if (c.is_penalty)
            throw std::invalid_argument(which + " is an abs/relu term, which has no integer-linear row here");
        if (!c.linear)
            throw std::invalid_argument(which + " has a non-linear body or an allowed-value list");
        if (c.weight < 0)
            throw std::invalid_argument(which + " has a negative weight, which a hard row cannot express");
        IlpHandle::Row r;
        for (size_t t = 0; t < c.t_ids.size(); ++t) {
            r.cols.push_back(column_of(m, c.t_ids[t]));
            r.coeffs.push_back(c.t_coef[t]);
        }
        r.lo = sub<energy_t>(c.lo, c.constant, "a row bound");
        r.hi = sub<energy_t>(c.hi, c.constant, "a row bound");
        h->rows.push_back(std::move(r));
    }
    return h.release();
}

const IlpHandle::Row &row_at(const IlpHandle &h, uint64_t r, const char *fn) {
    if (r >= h.rows.size())
        throw std::out_of_range(std::string(fn) + ": row index out of range");
    return h.rows[r];
}

void check_col(const IlpHandle &h, uint64_t c, const char *fn) {
    if (c >= h.kind.size())
        throw std::out_of_range(std::string(fn) + ": column index out of range");
}

[[noreturn]] void no_bits(const char *fn) {
    throw std::out_of_range(std::string(fn) + ": the column stands for no binary variables");
}

} // namespace
} // namespace zolvo::core

using namespace zolvo::core;

extern "C" {

void *zolvo_model_ilp_build(const void *m) {
    try {
        return build(model_ptr_of(m, "zolvo_model_ilp_build"));
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        g_last_error = e.what();
        return nullptr;
    }
}

const char *zolvo_ilp_last_error(void) { return g_last_error.c_str(); }

void zolvo_ilp_destroy(void *h) { release_checked<IlpHandle>(h); }

uint64_t zolvo_ilp_ncols(const void *h) { return ilp_of(h, "zolvo_ilp_ncols").kind.size(); }

uint64_t zolvo_ilp_nrows(const void *h) { return ilp_of(h, "zolvo_ilp_nrows").rows.size(); }

int32_t zolvo_ilp_col_kind(const void *h, uint64_t col) {
    const auto &p = ilp_of(h, "zolvo_ilp_col_kind");
    check_col(p, col, "zolvo_ilp_col_kind");
    return p.kind[col];
}

void zolvo_ilp_col_bounds(const void *h, uint64_t col, zolvo_int_out_t lo, zolvo_int_out_t hi) {
    const auto &p = ilp_of(h, "zolvo_ilp_col_bounds");
    check_col(p, col, "zolvo_ilp_col_bounds");
    out_energy(lo, p.lo[col]);
    out_energy(hi, p.hi[col]);
}

uint32_t zolvo_ilp_col_model_var(const void *h, uint64_t col) {
    const auto &p = ilp_of(h, "zolvo_ilp_col_model_var");
    check_col(p, col, "zolvo_ilp_col_model_var");
    return p.model_var[col];
}

uint64_t zolvo_ilp_col_nbits(const void *h, uint64_t col) {
    check_col(ilp_of(h, "zolvo_ilp_col_nbits"), col, "zolvo_ilp_col_nbits");
    return 0;
}

uint32_t zolvo_ilp_col_bit_var(const void *h, uint64_t col, uint64_t) {
    check_col(ilp_of(h, "zolvo_ilp_col_bit_var"), col, "zolvo_ilp_col_bit_var");
    no_bits("zolvo_ilp_col_bit_var");
}

void zolvo_ilp_col_bit_coeff(const void *h, uint64_t col, uint64_t, zolvo_int_out_t) {
    check_col(ilp_of(h, "zolvo_ilp_col_bit_coeff"), col, "zolvo_ilp_col_bit_coeff");
    no_bits("zolvo_ilp_col_bit_coeff");
}

void zolvo_ilp_col_decode(const void *h, uint64_t col, zolvo_int_in_t, uint8_t *) {
    check_col(ilp_of(h, "zolvo_ilp_col_decode"), col, "zolvo_ilp_col_decode");
    no_bits("zolvo_ilp_col_decode");
}

void zolvo_ilp_obj(const void *h, uint64_t col, zolvo_int_out_t out) {
    const auto &p = ilp_of(h, "zolvo_ilp_obj");
    check_col(p, col, "zolvo_ilp_obj");
    out_energy(out, p.obj[col]);
}

void zolvo_ilp_obj_constant(const void *h, zolvo_int_out_t out) {
    out_energy(out, ilp_of(h, "zolvo_ilp_obj_constant").obj_constant);
}

uint64_t zolvo_ilp_row_nnz(const void *h, uint64_t row) {
    return row_at(ilp_of(h, "zolvo_ilp_row_nnz"), row, "zolvo_ilp_row_nnz").cols.size();
}

uint64_t zolvo_ilp_row_col(const void *h, uint64_t row, uint64_t k) {
    const auto &r = row_at(ilp_of(h, "zolvo_ilp_row_col"), row, "zolvo_ilp_row_col");
    if (k >= r.cols.size())
        throw std::out_of_range("zolvo_ilp_row_col: nonzero index out of range");
    return r.cols[k];
}

void zolvo_ilp_row_coeff(const void *h, uint64_t row, uint64_t k, zolvo_int_out_t out) {
    const auto &r = row_at(ilp_of(h, "zolvo_ilp_row_coeff"), row, "zolvo_ilp_row_coeff");
    if (k >= r.coeffs.size())
        throw std::out_of_range("zolvo_ilp_row_coeff: nonzero index out of range");
    out_energy(out, r.coeffs[k]);
}

void zolvo_ilp_row_bounds(const void *h, uint64_t row, zolvo_int_out_t lo, zolvo_int_out_t hi,
                          int32_t *lo_unbounded, int32_t *hi_unbounded) {
    const auto &r = row_at(ilp_of(h, "zolvo_ilp_row_bounds"), row, "zolvo_ilp_row_bounds");
    out_energy(lo, r.lo);
    out_energy(hi, r.hi);
    if (lo_unbounded)
        *lo_unbounded = 0;
    if (hi_unbounded)
        *hi_unbounded = 0;
}

} // extern "C"
