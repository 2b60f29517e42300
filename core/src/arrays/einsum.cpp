#include "arrays/einsum.hpp"

#include "arrays/einsum_parts.hpp"
#include "arrays/expr_ops.hpp"

#include <array>
#include <memory>

namespace zolvo::core {

namespace {

using ein::constant_of;
using ein::ein_add;
using ein::ein_fit;
using ein::ein_mul;
using ein::EinOperand;
using ein::extent_of;
using ein::Folded;
using ein::Odometer;
using ein::plan;
using ein::Subscripts;
using ein::unique_letters;
using ein::view_of;

[[noreturn]] void bad(const std::string &why) { throw std::invalid_argument("zolvo: einsum: " + why); }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The character starting at s[i], quoted for a message: an ASCII character
// as itself, any other as its whole UTF-8 sequence and its code point, so the
// message stays valid text; bytes that are no UTF-8 are given as numbers.
std::string quoted_char(const std::string &s, size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80)
        return std::string("'") + s[i] + "'";
    const size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    uint32_t code = length == 0 ? 0 : lead & (0x7Fu >> length);
    bool valid = length != 0 && i + length <= s.size();
    for (size_t k = 1; valid && k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        valid = (next & 0xC0) == 0x80;
        code = code << 6 | (next & 0x3Fu);
    }
    static const char digits[] = "0123456789ABCDEF";
    if (!valid) {
        std::string text = "the byte 0x";
        text += digits[lead >> 4];
        text += digits[lead & 0xF];
        return text;
    }
    std::string hex;
    for (uint32_t rest = code; rest != 0 || hex.size() < 4; rest >>= 4)
        hex.insert(hex.begin(), digits[rest & 0xF]);
    return "'" + s.substr(i, length) + "' (U+" + hex + ")";
}

// ---- subscripts -----------------------------------------------------------------------------

Subscripts parse(const char *text, uint64_t count) {
    if (text == nullptr)
        bad("null subscripts");
    std::string s;
    for (const char *p = text; *p; ++p)
        if (!is_space(*p))
            s.push_back(*p);
    Subscripts sp;
    std::string lhs = s;
    bool arrow = false;
    if (const size_t a = s.find("->"); a != std::string::npos) {
        arrow = true;
        lhs = s.substr(0, a);
        sp.output = s.substr(a + 2);
    }
    for (size_t i = 0; i < lhs.size(); ++i)
        if (!is_letter(lhs[i]) && lhs[i] != ',')
            bad("subscripts may use only the letters a-z and A-Z, ',' and one '->' (found " + quoted_char(lhs, i) +
                ")");
    for (size_t i = 0; i < sp.output.size(); ++i)
        if (!is_letter(sp.output[i]))
            bad("the output after '->' may use only letters (found " + quoted_char(sp.output, i) + ")");
    size_t from = 0;
    for (;;) {
        const size_t comma = lhs.find(',', from);
        sp.inputs.push_back(lhs.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    if (sp.inputs.size() != count)
        bad("the subscripts name " + std::to_string(sp.inputs.size()) + " operands, " + std::to_string(count) +
            " were given");
    for (const auto &in : sp.inputs)
        for (char c : in)
            ++sp.occurs[static_cast<unsigned char>(c)];
    if (arrow) {
        std::array<bool, 128> seen{};
        for (char c : sp.output) {
            const auto u = static_cast<unsigned char>(c);
            if (seen[u])
                bad(std::string("output letter '") + c + "' repeats");
            if (sp.occurs[u] == 0)
                bad(std::string("output letter '") + c + "' occurs in no operand");
            seen[u] = true;
        }
    } else {
        for (int c = 0; c < 128; ++c)
            if (sp.occurs[c] == 1)
                sp.output.push_back(static_cast<char>(c));
    }
    return sp;
}

// ---- operands -----------------------------------------------------------------------------------

std::vector<EinOperand> bind(Subscripts &sp, const int32_t *kinds, const void *const *handles) {
    std::vector<EinOperand> ops(sp.inputs.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        EinOperand &o = ops[i];
        o.kind = kinds[i];
        o.axes = sp.inputs[i];
        switch (o.kind) {
        case 0: o.vars = &as_var_array(handles[i]); o.shape = &o.vars->shape; break;
        case 1: o.ints = &as_int_array(handles[i]); o.shape = &o.ints->shape; break;
        case 3: o.exprs = &as_expr_array(handles[i]); o.shape = &o.exprs->shape; break;
        default: bad("operand " + std::to_string(i) + " has the unknown kind " + std::to_string(o.kind));
        }
        if (o.shape->ndim() != o.axes.size())
            bad("operand " + std::to_string(i) + " has " + std::to_string(o.shape->ndim()) +
                " axes but its subscripts '" + o.axes + "' name " + std::to_string(o.axes.size()));
        for (size_t a = 0; a < o.axes.size(); ++a) {
            const auto u = static_cast<unsigned char>(o.axes[a]);
            const uint64_t e = o.shape->ext[a];
            if (sp.extent[u] != 0 && sp.extent[u] != e + 1)
                bad(std::string("letter '") + o.axes[a] + "' has the extents " + std::to_string(sp.extent[u] - 1) +
                    " and " + std::to_string(e));
            sp.extent[u] = e + 1; // 0 marks "not seen"
        }
    }
    return ops;
}

// ---- enumeration ------------------------------------------------------------------------------------

// A dense integer tensor over distinct letters, row-major.
template <class N> struct ITensor {
    std::string letters;
    std::vector<N> vals;
};

std::vector<uint64_t> strides_of(const Subscripts &sp, const std::string &axes) {
    std::vector<uint64_t> ext;
    for (char c : axes)
        ext.push_back(extent_of(sp, c));
    return Shape(ext).strides();
}

// Sum over every letter of the factors outside `keep` of their product,
// as a tensor over `keep` (in that order).
template <class N>
ITensor<N> contract(const Subscripts &sp, const std::vector<std::pair<const ITensor<N> *, std::string>> &factors,
                    const std::string &keep) {
    std::string loop = keep;
    for (const auto &f : factors)
        for (char c : f.second)
            if (loop.find(c) == std::string::npos)
                loop.push_back(c);
    Odometer od(sp, loop);
    ITensor<N> r;
    r.letters = keep;
    uint64_t size = 1;
    for (char c : keep)
        size = checked_mul(size, extent_of(sp, c));
    r.vals.resize(size); // zeros; a zero temporary here trips GCC 12's maybe-uninitialized warning
    const size_t out = od.add_factor(keep, strides_of(sp, keep));
    for (const auto &f : factors)
        od.add_factor(f.second, strides_of(sp, f.second));
    if (od.total() == 0)
        return r;
    do {
        N v(1);
        for (size_t f = 0; f < factors.size() && v != 0; ++f)
            v = ein_mul(v, factors[f].first->vals[od.off(f + 1)]);
        if (v != 0)
            r.vals[od.off(out)] = ein_add(r.vals[od.off(out)], v);
    } while (od.next());
    return r;
}

// Contracts the integer operands into one tensor over the letters that the
// symbolic operands or the output still need (none: the scalar sum).
template <class N> std::unique_ptr<ITensor<N>> integer_part(const Subscripts &sp, const std::vector<EinOperand> &ops) {
    std::vector<ITensor<N>> parts;
    std::string symbolic_letters;
    for (const auto &o : ops) {
        if (o.kind != 1) {
            symbolic_letters += o.axes;
            continue;
        }
        ITensor<N> t;
        t.letters = o.axes; // may repeat: contract() below takes the diagonal
        t.vals.reserve(o.ints->vals.size());
        for (const auto &v : o.ints->vals)
            t.vals.push_back(N(v));
        parts.push_back(std::move(t));
    }
    if (parts.empty())
        return nullptr;
    auto needed_outside = [&](const std::string &letters, size_t skip_a, size_t skip_b) {
        std::string keep;
        for (char c : unique_letters(letters)) {
            bool need = sp.output.find(c) != std::string::npos || symbolic_letters.find(c) != std::string::npos;
            for (size_t k = 0; k < parts.size() && !need; ++k)
                need = k != skip_a && k != skip_b && parts[k].letters.find(c) != std::string::npos;
            if (need)
                keep.push_back(c);
        }
        return keep;
    };
    // Diagonals and letters nobody else needs go first, one operand at a time.
    for (size_t k = 0; k < parts.size(); ++k)
        parts[k] = contract<N>(sp, {{&parts[k], parts[k].letters}}, needed_outside(parts[k].letters, k, k));
    while (parts.size() > 1) {
        size_t ba = 0, bb = 1;
        uint64_t best = UINT64_MAX;
        for (size_t a = 0; a < parts.size(); ++a)
            for (size_t b = a + 1; b < parts.size(); ++b) {
                uint64_t cost = 1;
                for (char c : unique_letters(parts[a].letters + parts[b].letters))
                    cost = checked_mul(cost, std::max<uint64_t>(extent_of(sp, c), 1));
                if (cost < best) {
                    best = cost;
                    ba = a;
                    bb = b;
                }
            }
        ITensor<N> t = contract<N>(sp, {{&parts[ba], parts[ba].letters}, {&parts[bb], parts[bb].letters}},
                                   needed_outside(parts[ba].letters + parts[bb].letters, ba, bb));
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(bb));
        parts[ba] = std::move(t);
    }
    return std::make_unique<ITensor<N>>(std::move(parts[0]));
}

// ---- results --------------------------------------------------------------------------------------------

Shape output_shape(const Subscripts &sp) {
    std::vector<uint64_t> e;
    for (char c : sp.output)
        e.push_back(extent_of(sp, c));
    return Shape(std::move(e));
}

template <class N> IntArray *integer_result(const Subscripts &sp, const std::vector<EinOperand> &ops) {
    auto r = std::make_unique<IntArray>(output_shape(sp));
    const auto t = integer_part<N>(sp, ops);
    const ITensor<N> out = contract<N>(sp, {{t.get(), t->letters}}, sp.output);
    r->vals.reserve(out.vals.size());
    for (const auto &v : out.vals)
        r->vals.push_back(ein_fit<coeff_t>(v, "an einsum result"));
    return r.release();
}

} // namespace

// Element `idx` of a symbolic operand as terms (an expression element by its
// value polynomial).
ElemView ein::view_of(const EinOperand &o, uint64_t idx) {
    ElemView v;
    if (o.kind == 0) {
        static const coeff_t one(1);
        static const uint32_t off01[2] = {0, 1};
        v.coef = &one;
        v.vars = &o.vars->ids[idx];
        v.off = off01;
        v.end = 1;
        return v;
    }
    return ElemView::of(o.exprs->span(idx));
}

namespace {

// Expands c times the product of the factors, term by term, into element e;
// the constants of the elements, which come in order, are summed in N and
// each stored once.
template <class N> class Expander {
public:
    Expander(ExprArray &r, size_t factors) : r_(r), views_(factors), konst_(factors) {}
    void set(size_t k, const ElemView &v, const N &constant) {
        views_[k] = v;
        konst_[k] = constant;
    }
    void run(uint64_t e, const N &c) {
        if (e != e_)
            flush();
        e_ = e;
        expand(0, c, 0);
    }
    void flush() {
        if (sum_ != 0)
            r_.add_constant(e_, ein_fit<energy_t>(sum_, "an einsum constant"));
        sum_ = 0;
    }

private:
    void expand(size_t k, const N &c, size_t n) {
        if (k == views_.size()) {
            if (n == 0)
                sum_ = ein_add(sum_, c);
            else
                r_.push_product(e_, ein_fit<coeff_t>(c, "an einsum coefficient"), buf_.data(),
                                static_cast<unsigned>(n), nullptr, 0);
            return;
        }
        const ElemView &v = views_[k];
        for (size_t t = v.begin; t < v.end; ++t) {
            const unsigned d = v.degree(t);
            if (buf_.size() < n + d)
                buf_.resize(n + d);
            std::copy(v.lits(t), v.lits(t) + d, buf_.begin() + static_cast<std::ptrdiff_t>(n));
            expand(k + 1, ein_mul(c, N(v.coef[t])), n + d);
        }
        if (konst_[k] != 0)
            expand(k + 1, ein_mul(c, konst_[k]), n);
    }
    ExprArray &r_;
    std::vector<ElemView> views_;
    std::vector<N> konst_;
    std::vector<uint32_t> buf_;
    uint64_t e_ = 0;
    N sum_ = 0;
};

// Products of variables only: one term per assignment with a nonzero
// integer factor, the innermost letter stepped in a tight loop.
template <class N>
void var_products(ExprArray &r, Odometer &od, size_t fo, const ITensor<N> *t, size_t ft, size_t f0,
                  const std::vector<const EinOperand *> &sym) {
    const size_t n = sym.size();
    std::vector<uint32_t> lits(n);
    std::vector<const uint32_t *> ids(n);
    std::vector<uint64_t> step(n), at(n);
    for (size_t k = 0; k < n; ++k) {
        ids[k] = sym[k]->vars->ids.data();
        step[k] = od.inner_stride(f0 + k);
    }
    const N one(1);
    const uint64_t ext = od.inner_extent(), so = od.inner_stride(fo), st = t ? od.inner_stride(ft) : 0;
    do {
        uint64_t e = od.off(fo), ot = t ? od.off(ft) : 0;
        for (size_t k = 0; k < n; ++k)
            at[k] = od.off(f0 + k);
        for (uint64_t i = 0; i < ext; ++i) {
            const N &c = t ? t->vals[ot] : one;
            if (c != 0) {
                for (size_t k = 0; k < n; ++k)
                    lits[k] = ids[k][at[k]];
                r.push_product(e, ein_fit<coeff_t>(c, "an einsum coefficient"), lits.data(),
                               static_cast<unsigned>(n), nullptr, 0);
            }
            e += so;
            ot += st;
            for (size_t k = 0; k < n; ++k)
                at[k] += step[k];
        }
    } while (od.next_outer());
}

template <class N> ExprArray *symbolic_result(const Subscripts &sp, std::vector<EinOperand> ops) {
    auto r = std::make_unique<ExprArray>(output_shape(sp));
    std::vector<Folded<N>> made;
    ein::plan<N>(sp, ops, made);
    const auto t = integer_part<N>(sp, ops);
    std::vector<const EinOperand *> sym;
    for (const auto &o : ops)
        if (o.kind != 1)
            sym.push_back(&o);
    // The output's letters outermost: element after element, in order.
    std::string loop = sp.output;
    auto add_letters = [&](const std::string &axes) {
        for (char c : axes)
            if (loop.find(c) == std::string::npos)
                loop.push_back(c);
    };
    if (t)
        add_letters(t->letters);
    for (const auto *o : sym)
        add_letters(o->axes);
    Odometer od(sp, loop);
    const size_t fo = od.add_factor(sp.output, strides_of(sp, sp.output));
    const size_t ft = t ? od.add_factor(t->letters, strides_of(sp, t->letters)) : 0;
    const size_t f0 = t ? 2 : 1; // the first symbolic factor
    for (const auto *o : sym)
        od.add_factor(o->axes, o->shape->strides());
    if (od.total() == 0)
        return r.release();
    bool all_vars = true;
    for (const auto *o : sym)
        all_vars &= o->kind == 0;
    if (all_vars) {
        // One term per assignment with a nonzero integer factor: the store
        // is sized once, exactly, instead of growing (and copying) as it
        // fills.  Not when a product passes the build's degree bound (a
        // term is then reduced or refused as it comes), nor past the store's
        // literal range (the filling fails there as it always did).
        if (kMaxDeg == 0 || sym.size() <= kMaxDeg) {
            uint64_t terms = od.total();
            if (t) {
                uint64_t nonzero = 0;
                for (const auto &v : t->vals)
                    nonzero += v != 0;
                terms = terms / t->vals.size() * nonzero;
            }
            if (terms <= 0xFFFFFFFFull / std::max<size_t>(sym.size(), 1)) {
                r->terms.reserve(terms, terms * sym.size());
                r->owner.reserve(terms);
            }
        }
        var_products<N>(*r, od, fo, t.get(), ft, f0, sym);
        return r.release();
    }
    const N one(1);
    Expander<N> ex(*r, sym.size());
    do {
        const N &c = t ? t->vals[od.off(ft)] : one;
        if (c == 0)
            continue;
        const uint64_t e = od.off(fo);
        for (size_t k = 0; k < sym.size(); ++k) {
            const uint64_t at = od.off(f0 + k);
            const ElemView v = view_of(*sym[k], at);
            ex.set(k, v, constant_of(*sym[k], v, at, made));
        }
        ex.run(e, c);
    } while (od.next());
    ex.flush();
    return r.release();
}

// The contraction on the energy integer and, in the fixed-width builds, when
// any value left it, again on the exact integer: then only the result is
// checked.  A refused result costs both runs.
template <class Run> void *with_exact_fallback(const Run &run) {
    if constexpr (kFixed) {
        try {
            return run.template operator()<energy_t>();
        } catch (const std::overflow_error &) {
            return run.template operator()<cpp_int>();
        }
    } else {
        return run.template operator()<energy_t>();
    }
}

} // namespace

void *einsum(const char *subscripts, uint64_t count, const int32_t *kinds, const void *const *handles,
             int32_t symbolic, uint64_t rank) {
    if (count == 0)
        bad("no operands");
    if (kinds == nullptr || handles == nullptr)
        bad("null operand lists");
    Subscripts sp = parse(subscripts, count);
    const std::vector<EinOperand> ops = bind(sp, kinds, handles);
    if (rank != sp.output.size())
        bad("the output '" + sp.output + "' has " + std::to_string(sp.output.size()) + " axes, not " +
            std::to_string(rank));
    bool any_symbolic = false;
    for (const auto &o : ops)
        any_symbolic |= o.kind != 1;
    if (symbolic != (any_symbolic ? 1 : 0))
        bad(any_symbolic ? "a variable or expression operand needs the symbolic flag 1"
                         : "integer operands alone need the symbolic flag 0");
    if (!any_symbolic)
        return with_exact_fallback([&]<class N>() -> void * { return integer_result<N>(sp, ops); });
    for (const auto &o : ops) {
        if (o.kind != 3)
            continue;
        o.exprs->group();
        for (const ExprObj *b : o.exprs->box)
            if (b && b->declared())
                throw std::runtime_error(
                    "zolvo: einsum: declared constraints (zolvo.cons) cannot be operands of a product");
    }
    return with_exact_fallback([&]<class N>() -> void * { return symbolic_result<N>(sp, ops); });
}

} // namespace zolvo::core
