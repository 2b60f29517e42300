// Interface functions of the integer-linear form of a model
// (zolvo_model_ilp_build, zolvo_ilp_*).
#include <stdexcept>
#include <string>

#include "model/model_ilp.hpp"
#include "zolvo/zolvo_core.h"

using namespace zolvo::core;

namespace {
thread_local std::string g_last_error;
} // namespace

extern "C" {

void *zolvo_model_ilp_build(const void *m) {
    try {
        return build_ilp(model_ptr_of(m, "zolvo_model_ilp_build"));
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
    ilp_check_col(p, col, "zolvo_ilp_col_kind");
    return p.kind[col];
}

void zolvo_ilp_col_bounds(const void *h, uint64_t col, zolvo_int_out_t lo, zolvo_int_out_t hi) {
    const auto &p = ilp_of(h, "zolvo_ilp_col_bounds");
    ilp_check_col(p, col, "zolvo_ilp_col_bounds");
    out_energy(lo, p.lo[col]);
    out_energy(hi, p.hi[col]);
}

uint32_t zolvo_ilp_col_model_var(const void *h, uint64_t col) {
    const auto &p = ilp_of(h, "zolvo_ilp_col_model_var");
    ilp_check_col(p, col, "zolvo_ilp_col_model_var");
    return p.model_var[col];
}

uint64_t zolvo_ilp_col_nbits(const void *h, uint64_t col) {
    ilp_check_col(ilp_of(h, "zolvo_ilp_col_nbits"), col, "zolvo_ilp_col_nbits");
    return 0;
}

uint32_t zolvo_ilp_col_bit_var(const void *h, uint64_t col, uint64_t) {
    ilp_check_col(ilp_of(h, "zolvo_ilp_col_bit_var"), col, "zolvo_ilp_col_bit_var");
    ilp_no_bits("zolvo_ilp_col_bit_var");
}

void zolvo_ilp_col_bit_coeff(const void *h, uint64_t col, uint64_t, zolvo_int_out_t) {
    ilp_check_col(ilp_of(h, "zolvo_ilp_col_bit_coeff"), col, "zolvo_ilp_col_bit_coeff");
    ilp_no_bits("zolvo_ilp_col_bit_coeff");
}

void zolvo_ilp_col_decode(const void *h, uint64_t col, zolvo_int_in_t, uint8_t *) {
    ilp_check_col(ilp_of(h, "zolvo_ilp_col_decode"), col, "zolvo_ilp_col_decode");
    ilp_no_bits("zolvo_ilp_col_decode");
}

void zolvo_ilp_obj(const void *h, uint64_t col, zolvo_int_out_t out) {
    const auto &p = ilp_of(h, "zolvo_ilp_obj");
    ilp_check_col(p, col, "zolvo_ilp_obj");
    out_energy(out, p.obj[col]);
}

void zolvo_ilp_obj_constant(const void *h, zolvo_int_out_t out) {
    out_energy(out, ilp_of(h, "zolvo_ilp_obj_constant").obj_constant);
}

uint64_t zolvo_ilp_row_nnz(const void *h, uint64_t row) {
    return ilp_row_at(ilp_of(h, "zolvo_ilp_row_nnz"), row, "zolvo_ilp_row_nnz").cols.size();
}

uint64_t zolvo_ilp_row_col(const void *h, uint64_t row, uint64_t k) {
    const auto &r = ilp_row_at(ilp_of(h, "zolvo_ilp_row_col"), row, "zolvo_ilp_row_col");
    if (k >= r.cols.size())
        throw std::out_of_range("zolvo_ilp_row_col: nonzero index out of range");
    return r.cols[k];
}

void zolvo_ilp_row_coeff(const void *h, uint64_t row, uint64_t k, zolvo_int_out_t out) {
    const auto &r = ilp_row_at(ilp_of(h, "zolvo_ilp_row_coeff"), row, "zolvo_ilp_row_coeff");
    if (k >= r.coeffs.size())
        throw std::out_of_range("zolvo_ilp_row_coeff: nonzero index out of range");
    out_energy(out, r.coeffs[k]);
}

void zolvo_ilp_row_bounds(const void *h, uint64_t row, zolvo_int_out_t lo, zolvo_int_out_t hi,
                          int32_t *lo_unbounded, int32_t *hi_unbounded) {
    const auto &r = ilp_row_at(ilp_of(h, "zolvo_ilp_row_bounds"), row, "zolvo_ilp_row_bounds");
    out_energy(lo, r.lo);
    out_energy(hi, r.hi);
    if (lo_unbounded)
        *lo_unbounded = 0;
    if (hi_unbounded)
        *hi_unbounded = 0;
}

} // extern "C"
