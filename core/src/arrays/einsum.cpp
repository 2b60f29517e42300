#include "arrays/einsum.hpp"

#include "arrays/expr_ops.hpp"

#include <array>
#include <memory>

namespace zolvo::core {

namespace {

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

struct Spec {
    std::vector<std::string> inputs;
    std::string output;
    std::array<uint64_t, 128> extent{};
    std::array<int, 128> occurs{};
};

Spec parse(const char *text, uint64_t count) {
    if (text == nullptr)
        bad("null subscripts");
    std::string s;
    for (const char *p = text; *p; ++p)
        if (!is_space(*p))
            s.push_back(*p);
    Spec sp;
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

struct EinOperand {
    int32_t kind = 0; // 0 variables, 1 integers, 3 expressions
    const VarArray *vars = nullptr;
    const IntArray *ints = nullptr;
    const ExprArray *exprs = nullptr;
    const Shape *shape = nullptr;
    std::string axes;
};

std::vector<EinOperand> bind(Spec &sp, const int32_t *kinds, const void *const *handles) {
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

uint64_t extent_of(const Spec &sp, char c) { return sp.extent[static_cast<unsigned char>(c)] - 1; }

std::string unique_letters(const std::string &axes) {
    std::string u;
    for (char c : axes)
        if (u.find(c) == std::string::npos)
            u.push_back(c);
    return u;
}

// ---- enumeration ------------------------------------------------------------------------------------

// Visits every assignment of `letters` in row-major order and keeps, for each
// factor, the flat offset the assignment addresses (factor f's offset moves
// by stride[f][d] per step of letter d).
class Odometer {
public:
    Odometer(const Spec &sp, const std::string &letters) : letters_(letters) {
        total_ = 1;
        for (char c : letters) {
            ext_.push_back(extent_of(sp, c));
            total_ = checked_mul(total_, ext_.back());
        }
        pos_.assign(letters.size(), 0);
    }
    // A factor laid out row-major over `axes` with the given axis strides.
    size_t add_factor(const std::string &axes, const std::vector<uint64_t> &axis_strides) {
        std::vector<uint64_t> st(letters_.size(), 0);
        for (size_t a = 0; a < axes.size(); ++a)
            st[letters_.find(axes[a])] += axis_strides[a];
        stride_.push_back(std::move(st));
        off_.push_back(0);
        return off_.size() - 1;
    }
    uint64_t total() const { return total_; }
    uint64_t off(size_t f) const { return off_[f]; }
    bool next() { return advance(letters_.size()); }
    // The innermost letter, for a caller that steps through it itself: its
    // extent, each factor's stride along it, and the step of every letter
    // outside it (the offsets stay at the innermost letter's first value).
    uint64_t inner_extent() const { return letters_.empty() ? 1 : ext_.back(); }
    uint64_t inner_stride(size_t f) const { return letters_.empty() ? 0 : stride_[f].back(); }
    bool next_outer() { return !letters_.empty() && advance(letters_.size() - 1); }

private:
    // Steps the letters before `depth`, the last of them fastest.
    bool advance(size_t depth) {
        for (size_t d = depth; d-- > 0;) {
            for (size_t f = 0; f < off_.size(); ++f)
                off_[f] += stride_[f][d];
            if (++pos_[d] < ext_[d])
                return true;
            for (size_t f = 0; f < off_.size(); ++f)
                off_[f] -= stride_[f][d] * ext_[d];
            pos_[d] = 0;
        }
        return false;
    }

    std::string letters_;
    std::vector<uint64_t> ext_, pos_, off_;
    std::vector<std::vector<uint64_t>> stride_;
    uint64_t total_ = 1;
};

// A dense integer tensor over distinct letters, row-major.
struct ITensor {
    std::string letters;
    std::vector<energy_t> vals;
};

std::vector<uint64_t> strides_of(const Spec &sp, const std::string &axes) {
    std::vector<uint64_t> ext;
    for (char c : axes)
        ext.push_back(extent_of(sp, c));
    return Shape(ext).strides();
}

// Sum over every letter of the factors outside `keep` of their product,
// as a tensor over `keep` (in that order).
ITensor contract(const Spec &sp, const std::vector<std::pair<const ITensor *, std::string>> &factors,
                 const std::string &keep) {
    std::string loop = keep;
    for (const auto &f : factors)
        for (char c : f.second)
            if (loop.find(c) == std::string::npos)
                loop.push_back(c);
    Odometer od(sp, loop);
    ITensor r;
    r.letters = keep;
    uint64_t size = 1;
    for (char c : keep)
        size = checked_mul(size, extent_of(sp, c));
    r.vals.assign(size, energy_t(0));
    const size_t out = od.add_factor(keep, strides_of(sp, keep));
    for (const auto &f : factors)
        od.add_factor(f.second, strides_of(sp, f.second));
    if (od.total() == 0)
        return r;
    do {
        energy_t v = 1;
        for (size_t f = 0; f < factors.size() && v != 0; ++f)
            v = mul<energy_t>(v, factors[f].first->vals[od.off(f + 1)], "an einsum product");
        if (v != 0)
            r.vals[od.off(out)] = add<energy_t>(r.vals[od.off(out)], v, "an einsum sum");
    } while (od.next());
    return r;
}

// Contracts the integer operands into one tensor over the letters that the
// symbolic operands or the output still need (none: the scalar sum).
std::unique_ptr<ITensor> integer_part(const Spec &sp, const std::vector<EinOperand> &ops) {
    std::vector<ITensor> parts;
    std::string symbolic_letters;
    for (const auto &o : ops) {
        if (o.kind != 1) {
            symbolic_letters += o.axes;
            continue;
        }
        ITensor t;
        t.letters = o.axes; // may repeat: contract() below takes the diagonal
        t.vals.reserve(o.ints->vals.size());
        for (const auto &v : o.ints->vals)
            t.vals.push_back(energy_t(v));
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
        parts[k] = contract(sp, {{&parts[k], parts[k].letters}}, needed_outside(parts[k].letters, k, k));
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
        ITensor t = contract(sp, {{&parts[ba], parts[ba].letters}, {&parts[bb], parts[bb].letters}},
                             needed_outside(parts[ba].letters + parts[bb].letters, ba, bb));
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(bb));
        parts[ba] = std::move(t);
    }
    return std::make_unique<ITensor>(std::move(parts[0]));
}

// ---- results --------------------------------------------------------------------------------------------

Shape output_shape(const Spec &sp) {
    std::vector<uint64_t> e;
    for (char c : sp.output)
        e.push_back(extent_of(sp, c));
    return Shape(std::move(e));
}

IntArray *integer_result(const Spec &sp, const std::vector<EinOperand> &ops) {
    auto r = std::make_unique<IntArray>(output_shape(sp));
    const auto t = integer_part(sp, ops);
    const ITensor out = contract(sp, {{t.get(), t->letters}}, sp.output);
    r->vals.reserve(out.vals.size());
    for (const auto &v : out.vals)
        r->vals.push_back(narrow<coeff_t>(v, "an einsum result"));
    return r.release();
}

// Element `idx` of a symbolic operand as terms (an expression element by its
// value polynomial).
ElemView view_of(const EinOperand &o, uint64_t idx) {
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
    const Span s = o.exprs->span(idx);
    v.coef = s.p->coef.data();
    v.vars = s.p->vars.data();
    v.off = s.p->off.data();
    v.begin = s.begin;
    v.end = s.end;
    v.constant = *s.constant;
    return v;
}

// Expands c times the product of the views, term by term, into element e.
class Expander {
public:
    Expander(ExprArray &r, size_t factors) : r_(r), views_(factors) {}
    std::vector<ElemView> &views() { return views_; }
    void run(uint64_t e, const energy_t &c) {
        e_ = e;
        expand(0, c, 0);
    }

private:
    void expand(size_t k, const energy_t &c, size_t n) {
        if (k == views_.size()) {
            if (n == 0)
                r_.add_constant(e_, c);
            else
                r_.push_product(e_, narrow<coeff_t>(c, "an einsum coefficient"), buf_.data(),
                                static_cast<unsigned>(n), nullptr, 0);
            return;
        }
        const ElemView &v = views_[k];
        for (size_t t = v.begin; t < v.end; ++t) {
            const unsigned d = v.degree(t);
            if (buf_.size() < n + d)
                buf_.resize(n + d);
            std::copy(v.lits(t), v.lits(t) + d, buf_.begin() + static_cast<std::ptrdiff_t>(n));
            expand(k + 1, mul<energy_t>(c, energy_t(v.coef[t]), "an einsum coefficient"), n + d);
        }
        if (v.constant != 0)
            expand(k + 1, mul<energy_t>(c, v.constant, "an einsum coefficient"), n);
    }
    ExprArray &r_;
    std::vector<ElemView> views_;
    std::vector<uint32_t> buf_;
    uint64_t e_ = 0;
};

// Products of variables only: one term per assignment with a nonzero
// integer factor, the innermost letter stepped in a tight loop.
void var_products(ExprArray &r, Odometer &od, size_t fo, const ITensor *t, size_t ft, size_t f0,
                  const std::vector<const EinOperand *> &sym) {
    const size_t n = sym.size();
    std::vector<uint32_t> lits(n);
    std::vector<const uint32_t *> ids(n);
    std::vector<uint64_t> step(n), at(n);
    for (size_t k = 0; k < n; ++k) {
        ids[k] = sym[k]->vars->ids.data();
        step[k] = od.inner_stride(f0 + k);
    }
    const energy_t one = 1;
    const uint64_t ext = od.inner_extent(), so = od.inner_stride(fo), st = t ? od.inner_stride(ft) : 0;
    do {
        uint64_t e = od.off(fo), ot = t ? od.off(ft) : 0;
        for (size_t k = 0; k < n; ++k)
            at[k] = od.off(f0 + k);
        for (uint64_t i = 0; i < ext; ++i) {
            const energy_t &c = t ? t->vals[ot] : one;
            if (c != 0) {
                for (size_t k = 0; k < n; ++k)
                    lits[k] = ids[k][at[k]];
                r.push_product(e, narrow<coeff_t>(c, "an einsum coefficient"), lits.data(),
                               static_cast<unsigned>(n), nullptr, 0);
            }
            e += so;
            ot += st;
            for (size_t k = 0; k < n; ++k)
                at[k] += step[k];
        }
    } while (od.next_outer());
}

// ---- planning ------------------------------------------------------------------------------------------

// An integer operand times a symbolic one keeps the symbolic side linear, so
// such pairs are contracted first when that lowers the estimated work: an
// integer operand costs its nonzeros, not its extents, so a shift or a
// permutation folded into a variable operand leaves one term per element
// instead of a dense integer tensor over every letter of both.  Products of
// symbolic operands are never made as intermediates: the final expansion
// multiplies them once, straight into the result.
struct Estimate {
    std::string letters; // distinct
    double fill = 1;     // nonzeros (integers) or expansion items (symbolic) per element
    bool ints = false;
    bool exprs = false; // an expression operand: the final expansion's general path
};

// A product term against a step of the odometer, when every symbolic operand
// is a variable array (a tight loop) and otherwise (term by term through the
// expression runs).
constexpr double kTermWork = 4, kExprTermWork = 8;

double volume(const Spec &sp, const std::string &letters) {
    double v = 1;
    for (char c : unique_letters(letters))
        v *= static_cast<double>(extent_of(sp, c));
    return v;
}

// The work of symbolic_result on these operands: the dense integer tensor,
// every assignment of the letters, and the product terms.
double expansion_work(const Spec &sp, const std::vector<Estimate> &es) {
    std::string all, ints;
    double fill = 1;
    bool exprs = false;
    for (const auto &e : es) {
        all += e.letters;
        if (e.ints)
            ints += e.letters;
        fill *= e.fill;
        exprs |= e.exprs;
    }
    const double loop = volume(sp, all);
    return (ints.empty() ? 0 : volume(sp, ints)) + loop + (exprs ? kExprTermWork : kTermWork) * loop * fill;
}

bool distinct(const std::string &axes) { return unique_letters(axes).size() == axes.size(); }

Estimate estimate_of(const EinOperand &o) {
    Estimate e;
    e.letters = unique_letters(o.axes);
    e.ints = o.kind == 1;
    e.exprs = o.kind == 3;
    const double size = static_cast<double>(o.shape->total);
    if (o.kind == 1) {
        uint64_t nonzero = 0;
        for (const auto &v : o.ints->vals)
            nonzero += v != 0;
        e.fill = size == 0 ? 0 : static_cast<double>(nonzero) / size;
    } else if (o.kind == 3) {
        uint64_t items = 0;
        for (uint64_t k = 0; k < o.shape->total; ++k) {
            const Span s = o.exprs->span(k);
            items += s.size() + (*s.constant != 0);
        }
        e.fill = size == 0 ? 0 : static_cast<double>(items) / size;
    }
    return e;
}

// Whether a symbolic operand can be folded with an integer one: distinct
// letters and plain elements only (comparisons and the like keep their
// scalar path in the final expansion).
bool foldable(const EinOperand &o) {
    if (o.kind == 1 || !distinct(o.axes))
        return false;
    if (o.kind == 3 && !o.exprs->box.empty())
        for (uint64_t k = 0; k < o.shape->total; ++k)
            if (!o.exprs->plain(k))
                return false;
    return true;
}

// sum over the letters outside `keep` of a * s, as an expression operand over
// `keep`: one record per nonzero of a and assignment of s's other letters,
// sorted by result element (a stable counting sort), then each record's
// element of s scaled into its result element in that order.
std::unique_ptr<ExprArray> fold(const Spec &sp, const EinOperand &a, const EinOperand &s, const std::string &keep) {
    std::vector<uint64_t> kext;
    for (char c : keep)
        kext.push_back(extent_of(sp, c));
    auto r = std::make_unique<ExprArray>(Shape(kext));
    const std::vector<uint64_t> rst = r->shape.strides(), sst = s.shape->strides(), ast = a.shape->strides();
    auto stride_in = [](const std::string &axes, const std::vector<uint64_t> &st, char c) {
        const size_t p = axes.find(c);
        return p == std::string::npos ? uint64_t(0) : st[p];
    };
    std::string free;
    for (char c : s.axes)
        if (a.axes.find(c) == std::string::npos)
            free.push_back(c);
    std::vector<uint64_t> free_r, free_s;
    for (char c : free) {
        free_r.push_back(stride_in(keep, rst, c));
        free_s.push_back(stride_in(s.axes, sst, c));
    }
    Odometer od(sp, free);
    const size_t fr = od.add_factor(free, free_r), fs = od.add_factor(free, free_s);
    std::vector<uint64_t> rec_r, rec_s, rec_a;
    const auto &av = a.ints->vals;
    for (uint64_t ia = 0; ia < av.size() && od.total() != 0; ++ia) {
        if (av[ia] == 0)
            continue;
        uint64_t base_r = 0, base_s = 0, rest = ia;
        for (size_t d = 0; d < a.axes.size(); ++d) {
            const uint64_t pos = rest / ast[d];
            rest %= ast[d];
            base_r += pos * stride_in(keep, rst, a.axes[d]);
            base_s += pos * stride_in(s.axes, sst, a.axes[d]);
        }
        do {
            rec_r.push_back(base_r + od.off(fr));
            rec_s.push_back(base_s + od.off(fs));
            rec_a.push_back(ia);
        } while (od.next());
    }
    std::vector<uint64_t> at(r->size() + 1, 0), order(rec_r.size());
    for (uint64_t e : rec_r)
        ++at[e + 1];
    for (uint64_t e = 0; e < r->size(); ++e)
        at[e + 1] += at[e];
    for (size_t k = 0; k < rec_r.size(); ++k)
        order[at[rec_r[k]]++] = k;
    std::vector<uint32_t> buf;
    for (const size_t k : order) {
        const energy_t c(av[rec_a[k]]);
        const ElemView v = view_of(s, rec_s[k]);
        const uint64_t e = rec_r[k];
        for (size_t t = v.begin; t < v.end; ++t) {
            const unsigned d = v.degree(t);
            buf.assign(v.lits(t), v.lits(t) + d);
            r->push_product(e, narrow<coeff_t>(mul<energy_t>(c, energy_t(v.coef[t]), "an einsum coefficient"),
                                               "an einsum coefficient"),
                            buf.data(), d, nullptr, 0);
        }
        if (v.constant != 0)
            r->add_constant(e, mul<energy_t>(c, v.constant, "an einsum coefficient"));
    }
    r->group();
    return r;
}

// Replaces pairs of an integer and a symbolic operand by their contraction
// while the estimated work of that step and of the expansion after it stays
// below the expansion's work without it (greedy, cheapest pair first).
void plan(const Spec &sp, std::vector<EinOperand> &ops, std::vector<std::unique_ptr<ExprArray>> &made) {
    std::vector<Estimate> es;
    for (const auto &o : ops)
        es.push_back(estimate_of(o));
    for (;;) {
        double best = expansion_work(sp, es);
        size_t ba = ops.size(), bs = 0;
        std::string best_keep;
        Estimate best_est;
        for (size_t a = 0; a < ops.size(); ++a) {
            if (ops[a].kind != 1 || !distinct(ops[a].axes))
                continue;
            for (size_t s = 0; s < ops.size(); ++s) {
                if (!foldable(ops[s]))
                    continue;
                // Letters the pair keeps: the output's and any other operand's.
                std::string keep;
                bool sums_shared = false;
                for (char c : unique_letters(ops[s].axes + ops[a].axes)) {
                    bool need = sp.output.find(c) != std::string::npos;
                    for (size_t k = 0; k < ops.size() && !need; ++k)
                        need = k != a && k != s && ops[k].axes.find(c) != std::string::npos;
                    if (need)
                        keep.push_back(c);
                    else
                        sums_shared |= ops[a].axes.find(c) != std::string::npos &&
                                       ops[s].axes.find(c) != std::string::npos;
                }
                if (!sums_shared)
                    continue;
                std::string free;
                for (char c : ops[s].axes)
                    if (ops[a].axes.find(c) == std::string::npos)
                        free.push_back(c);
                const double records = es[a].fill * volume(sp, ops[a].axes) * volume(sp, free);
                const double size = volume(sp, keep);
                Estimate r{keep, size == 0 ? 0 : records * es[s].fill / size, false, true};
                std::vector<Estimate> after;
                for (size_t k = 0; k < es.size(); ++k)
                    if (k != a && k != s)
                        after.push_back(es[k]);
                after.push_back(r);
                const double work = records * (1 + kTermWork * es[s].fill) + size + expansion_work(sp, after);
                if (work < best) {
                    best = work;
                    ba = a;
                    bs = s;
                    best_keep = keep;
                    best_est = r;
                }
            }
        }
        if (ba == ops.size())
            return;
        made.push_back(fold(sp, ops[ba], ops[bs], best_keep));
        EinOperand folded;
        folded.kind = 3;
        folded.exprs = made.back().get();
        folded.shape = &made.back()->shape;
        folded.axes = best_keep;
        ops[bs] = folded;
        es[bs] = best_est;
        ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(ba));
        es.erase(es.begin() + static_cast<std::ptrdiff_t>(ba));
    }
}

ExprArray *symbolic_result(const Spec &sp, std::vector<EinOperand> ops) {
    auto r = std::make_unique<ExprArray>(output_shape(sp));
    for (const auto &o : ops) {
        if (o.kind != 3)
            continue;
        o.exprs->group();
        for (const ExprObj *b : o.exprs->box)
            if (b && b->declared())
                throw std::runtime_error(
                    "zolvo: einsum: declared constraints (zolvo.cons) cannot be operands of a product");
    }
    std::vector<std::unique_ptr<ExprArray>> made;
    plan(sp, ops, made);
    const auto t = integer_part(sp, ops);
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
        var_products(*r, od, fo, t.get(), ft, f0, sym);
        return r.release();
    }
    const energy_t one = 1;
    Expander ex(*r, sym.size());
    do {
        const energy_t &c = t ? t->vals[od.off(ft)] : one;
        if (c == 0)
            continue;
        const uint64_t e = od.off(fo);
        for (size_t k = 0; k < sym.size(); ++k)
            ex.views()[k] = view_of(*sym[k], od.off(f0 + k));
        ex.run(e, c);
    } while (od.next());
    return r.release();
}

} // namespace

void *einsum(const char *subscripts, uint64_t count, const int32_t *kinds, const void *const *handles,
             int32_t symbolic, uint64_t rank) {
    if (count == 0)
        bad("no operands");
    if (kinds == nullptr || handles == nullptr)
        bad("null operand lists");
    Spec sp = parse(subscripts, count);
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
    if (any_symbolic)
        return symbolic_result(sp, ops);
    return integer_result(sp, ops);
}

} // namespace zolvo::core
