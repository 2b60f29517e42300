// Arrays made from a description: einsum, expr(*extents), _make_expr_array
// and _make_varint_array.
#include "module/functions.hpp"

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <cctype>
#include <vector>

#include "arrays/array_builders.hpp"
#include "core_access/int_arr_core.hpp"
#include "core_access/array_core.hpp"
#include "core_access/handles.hpp"
#include "core_access/params.hpp"

namespace zolvo::reg {

namespace {

// The operands of one einsum call as the core takes them, with the arrays
// made for the call (sub-view copies), released when the list dies.
struct EinsumOperands {
    std::vector<int32_t> kinds;
    std::vector<const void *> handles;
    std::deque<NbVarHold> vars;
    std::deque<IntArrHold> ints;
    bool symbolic = false;

    void add(nb::handle obj) {
        if (auto [h, made] = nb_vararr_to_handle(obj); h != nullptr) {
            NbVarHold &hold = vars.emplace_back();
            hold.var_handle = h;
            hold.owns_handle = made;
            push(kEinsumVars, h);
            symbolic = true;
        } else if (nb::isinstance<NbExprArr>(obj)) {
            const auto &exprs = nb::cast<const NbExprArr &>(obj);
            if (exprs.owned == nullptr)
                throw std::runtime_error("einsum: sub-view input not supported");
            push(kEinsumExprs, exprs.owned);
            symbolic = true;
        } else if (nb::isinstance<NbIntArr>(obj)) {
            push(kEinsumInts, ints.emplace_back(nb::cast<const NbIntArr &>(obj)).get());
        } else {
            throw std::runtime_error("einsum: unsupported input type");
        }
    }

private:
    void push(int32_t kind, const void *h) {
        kinds.push_back(kind);
        handles.push_back(h);
    }
};

template <class Items> std::vector<uint64_t> extents_of(const Items &items) {
    std::vector<uint64_t> extents;
    for (nb::handle item : items)
        extents.push_back(nb::cast<PyCount>(item).value);
    return extents;
}

// The result of a contraction as Python wants it: arrays above rank 0, a
// scalar expression or a Python int at rank 0.
nb::object wrap_einsum_result(void *h, bool symbolic, uint64_t rank) {
    if (symbolic) {
        ExprArrHandle exprs(h);
        if (rank > 0)
            return nb::cast(nb_wrap_owned_exprarr(exprs.release()));
        return nb::cast(Expr(zolvo_array_expr_get(exprs.get(), 0)));
    }
    NbIntArr ints = nb_wrap_owned_intarr(h);
    if (rank > 0)
        return nb::cast(std::move(ints));
    return nb::cast(nb_intarr_get(ints, 0));
}

// Output rank: the letters after "->", or those met exactly once.
uint64_t einsum_output_rank(std::string_view subscripts) {
    std::string letters;
    for (char c : subscripts)
        if (!std::isspace(static_cast<unsigned char>(c)))
            letters += c;
    if (const auto arrow = letters.find("->"); arrow != std::string::npos)
        return letters.size() - arrow - 2;
    unsigned counts[256] = {};
    for (char c : letters)
        if (c != ',')
            ++counts[static_cast<unsigned char>(c)];
    uint64_t rank = 0;
    for (unsigned n : counts)
        rank += n == 1;
    return rank;
}

} // namespace

void fn_einsum(nb::module_ &m) {
    m.def("einsum", [](const std::string &subscripts, const nb::args &arrays) {
        const char *text = core_text_arg(subscripts, "einsum(): the subscripts");
        if (arrays.size() == 0)
            throw std::runtime_error("einsum: no input arrays");
        EinsumOperands operands;
        for (nb::handle obj : arrays)
            operands.add(obj);
        const uint64_t rank = einsum_output_rank(subscripts);
        void *result = zolvo_einsum(text, operands.kinds.size(), operands.kinds.data(),
                                    operands.handles.data(), operands.symbolic ? 1 : 0, rank);
        return wrap_einsum_result(result, operands.symbolic, rank);
    });
}

void fn_expr_arrays(nb::module_ &m) {
    m.def("expr", [](const nb::args &args) {
        const std::vector<uint64_t> extents = extents_of(args);
        return nb_wrap_owned_exprarr(zolvo_array_expr_create_zero(extents.data(), extents.size()));
    });
}

void fn_make_expr_array(nb::module_ &m) {
    m.def("_make_expr_array", [](const nb::sequence &values, const nb::sequence &shape) {
        const std::vector<uint64_t> extents = extents_of(shape);
        const uint64_t total = nb_shape_total(extents);
        // Iteration runs user code (__iter__, __getitem__), which may replace
        // the handle of an item taken earlier (a member transform frees the
        // old one): the handles are read only once iteration has ended.
        std::vector<nb::object> items;
        for (nb::handle item : values) {
            if (!nb::isinstance<Expr>(item))
                throw nb::cast_error();
            items.push_back(nb::borrow(item));
        }
        if (items.size() != total)
            throw nb::value_error(("_make_expr_array: " + std::to_string(items.size()) +
                                   " values for a shape of " + std::to_string(total) + " elements")
                                      .c_str());
        std::vector<const void *> elements(items.size());
        for (std::size_t k = 0; k < items.size(); ++k)
            elements[k] = nb::cast<const Expr &>(items[k]).handle;
        return nb_wrap_owned_exprarr(
            zolvo_array_expr_create_data(elements.data(), extents.data(), extents.size()));
    });
}

void fn_make_varint_array(nb::module_ &m) {
    m.def("_make_varint_array", [](const std::string &name, const nb::sequence &shape,
                                   const energy_t &lo, const energy_t &hi) {
        const char *text = core_text_arg(name, "_make_varint_array(): the name");
        const std::vector<uint64_t> extents = extents_of(shape);
        return nb_wrap_owned_exprarr(zolvo_array_varint_create_uniform(
            text, extents.data(), extents.size(), CoreIntIn(lo).get(), CoreIntIn(hi).get()));
    });
}

} // namespace zolvo::reg
