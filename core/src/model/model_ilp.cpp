#include "model/model_ilp.hpp"

#include <memory>
#include <stdexcept>

namespace zolvo::core {
namespace {

uint64_t column_of(const ModelImage &m, uint32_t id) {
    return (id & kIntBit) ? m.var_count() + (id & kIndexMask) : id;
}

} // namespace

IlpHandle *build_ilp(const ModelPtr &mp) {
    const ModelImage &m = *mp;
    if (m.max_degree > 1)
        throw std::invalid_argument("the integer-linear form needs a linear objective; this model has terms of degree " +
                                    std::to_string(m.max_degree));
    auto h = std::make_unique<IlpHandle>();
    h->model = mp;
    const uint32_t n = m.var_count();
    for (uint32_t i = 0; i < n; ++i) {
        h->kind.push_back(kIlpColBinary);
        h->lo.push_back(0);
        h->hi.push_back(1);
        h->model_var.push_back(i);
    }
    for (uint32_t j = 0; j < m.int_count(); ++j) {
        h->kind.push_back(kIlpColInteger);
        h->lo.push_back(m.int_lo[j]);
        h->hi.push_back(m.int_hi[j]);
        h->model_var.push_back(j);
    }
    h->obj.assign(h->kind.size(), energy_t(0));
    h->obj_constant = m.constant;
    if (m.max_degree == 1) {
        const auto &d = *m.degrees[1];
        for (size_t t = 0; t < d.count; ++t) {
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

const IlpHandle::Row &ilp_row_at(const IlpHandle &h, uint64_t r, const char *fn) {
    if (r >= h.rows.size())
        throw std::out_of_range(std::string(fn) + ": row index out of range");
    return h.rows[r];
}

void ilp_check_col(const IlpHandle &h, uint64_t c, const char *fn) {
    if (c >= h.kind.size())
        throw std::out_of_range(std::string(fn) + ": column index out of range");
}

[[noreturn]] void ilp_no_bits(const char *fn) {
    throw std::out_of_range(std::string(fn) + ": the column stands for no binary variables");
}

} // namespace zolvo::core

