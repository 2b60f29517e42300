// Interface functions of variables and integer-valued expressions
// (zolvo_new_var, zolvo_var_str, zolvo_new_int_var, zolvo_varintelem_*).
#include <cstring>
#include <stdexcept>
#include <string>

#include "api/api_expr_common.hpp"

using namespace zolvo::core;
using namespace zolvo::core::api;

// ---- integer-valued expressions ------------------------------------------------------

extern "C" void *zolvo_varintelem_create(const char *name, zolvo_int_in_t lo, zolvo_int_in_t hi) {
    if (name == nullptr)
        throw std::invalid_argument("zolvo_varintelem_create: null name");
    const energy_t l = in_energy(lo), h = in_energy(hi);
    const VarintLayout layout(l, h);
    const std::string base(name);
    const uint32_t first =
        registry::new_vars(layout.bit_count(), [&](uint64_t k) { return base + "#" + std::to_string(k); });
    return wrap(layout.element(first));
}

static const IntEncoding &varint_of(const void *e) {
    const ExprObj &x = E(e);
    if (!x.is_varint())
        throw std::invalid_argument("zolvo: not an integer-valued expression");
    return *x.extra->varint;
}

extern "C" uint64_t zolvo_varintelem_var_count(const void *e) { return varint_of(e).bits.size(); }
extern "C" uint32_t zolvo_varintelem_var(const void *e, uint64_t index) {
    const auto &v = varint_of(e);
    if (index >= v.bits.size())
        throw std::out_of_range("zolvo_varintelem_var: index out of range");
    return v.bits[index];
}
extern "C" void zolvo_varintelem_coeff(const void *e, uint64_t index, zolvo_int_out_t out) {
    const auto &v = varint_of(e);
    if (index >= v.coeffs.size())
        throw std::out_of_range("zolvo_varintelem_coeff: index out of range");
    out_energy(out, v.coeffs[index]);
}
extern "C" void zolvo_varintelem_min(const void *e, zolvo_int_out_t out) { out_energy(out, varint_of(e).lo); }
extern "C" void zolvo_varintelem_max(const void *e, zolvo_int_out_t out) { out_energy(out, varint_of(e).hi); }
extern "C" int32_t zolvo_varintelem_decompose(const void *e, zolvo_int_in_t value, uint32_t *ids_out,
                                              zolvo_energy_item_t *values_out) {
    const auto &v = varint_of(e);
    const auto bits = decompose(v.coeffs, v.lo, v.hi, in_energy(value));
    for (size_t i = 0; i < bits.size(); ++i) {
        if (ids_out)
            ids_out[i] = v.bits[i];
        if (values_out)
            set_energy_item(values_out[i], energy_t(bits[i]));
    }
    return 0;
}

// ---- variables ---------------------------------------------------------------------------

extern "C" uint32_t zolvo_new_var(const char *name) {
    if (name == nullptr)
        throw std::invalid_argument("zolvo_new_var: null name");
    return registry::new_var(name);
}

extern "C" const char *zolvo_var_str(uint32_t var) { return registry::name(var); }

extern "C" const char *zolvo_auto_var_name(void) { return registry::auto_name(); }

extern "C" uint32_t zolvo_new_int_var(const char *name, zolvo_int_in_t lo, zolvo_int_in_t hi) {
    if (name == nullptr)
        return kEmptySlot;
    return registry::new_int_var(name, in_energy(lo), in_energy(hi));
}

extern "C" void zolvo_int_var_bounds(uint32_t id, zolvo_int_out_t lo, zolvo_int_out_t hi) {
    energy_t l, h;
    registry::int_bounds(id, l, h);
    out_energy(lo, l);
    out_energy(hi, h);
}
