#include "arrays/einsum.hpp"

#include "arrays/einsum_parts.hpp"

#include <algorithm>
#include <array>

namespace zolvo::core {

namespace {

using ein::EinOperand;
using ein::Subscripts;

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
    std::string text = "'";
    text.append(s, i, length).append("' (U+").append(hex).append(")");
    return text;
}

} // namespace

// ---- subscripts -----------------------------------------------------------------------------

Subscripts ein::parse(const char *text, uint64_t count) {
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

std::vector<EinOperand> ein::bind(Subscripts &sp, const int32_t *kinds, const void *const *handles) {
    std::vector<EinOperand> ops(sp.inputs.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        EinOperand &o = ops[i];
        o.kind = kinds[i];
        o.axes = sp.inputs[i];
        switch (o.kind) {
        case kEinsumVars: o.vars = &as_var_array(handles[i]); o.shape = &o.vars->shape; break;
        case kEinsumInts: o.ints = &as_int_array(handles[i]); o.shape = &o.ints->shape; break;
        case kEinsumExprs: o.exprs = &as_expr_array(handles[i]); o.shape = &o.exprs->shape; break;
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

namespace {

// The rule of the scalar products (carries_slack): when an operand's
// elements hold a range's penalty, every other operand must be never
// negative (integers 0 or more, binary variables, expressions shown to be).
// Elements are read only when an operand holds non-plain ones.
void check_slack_operands(const std::vector<EinOperand> &ops) {
    const auto holds_slack = [](const EinOperand &o) {
        if (o.kind != kEinsumExprs || !o.exprs->may_hold_non_plain())
            return false;
        for (uint64_t e = 0; e < o.exprs->size(); ++e)
            if (!o.exprs->plain(e) && carries_slack(o.exprs->element(e)))
                return true;
        return false;
    };
    const auto never_negative_operand = [](const EinOperand &o) {
        if (o.kind == kEinsumInts)
            return std::all_of(o.ints->vals.begin(), o.ints->vals.end(), [](const auto &v) { return v >= 0; });
        if (o.kind == kEinsumVars)
            return true;
        for (uint64_t e = 0; e < o.exprs->size(); ++e)
            if (!never_negative(o.exprs->element(e)))
                return false;
        return true;
    };
    for (size_t i = 0; i < ops.size(); ++i) {
        if (!holds_slack(ops[i]))
            continue;
        for (size_t j = 0; j < ops.size(); ++j)
            if (j != i && !never_negative_operand(ops[j]))
                refuse_slack_product();
    }
}

// The plan on the energy integer and, in the fixed-width builds, when any
// value left it, again on the exact integer: then only the result is
// checked.  A refused result costs both runs.
void *run(const Subscripts &sp, const std::vector<EinOperand> &ops, const ein::Plan &p) {
    if constexpr (kFixedWidth) {
        try {
            return ein::execute(sp, ops, p);
        } catch (const std::overflow_error &) {
            return ein::execute_exact(sp, ops, p);
        }
    } else {
        return ein::execute(sp, ops, p);
    }
}

} // namespace

void *einsum(const char *subscripts, uint64_t count, const int32_t *kinds, const void *const *handles,
             int32_t symbolic, uint64_t rank) {
    if (count == 0)
        bad("no operands");
    if (kinds == nullptr || handles == nullptr)
        bad("null operand lists");
    Subscripts sp = ein::parse(subscripts, count);
    const std::vector<EinOperand> ops = ein::bind(sp, kinds, handles);
    if (rank != sp.output.size())
        bad("the output '" + sp.output + "' has " + std::to_string(sp.output.size()) + " axes, not " +
            std::to_string(rank));
    bool any_symbolic = false;
    for (const auto &o : ops)
        any_symbolic |= o.kind != kEinsumInts;
    if (symbolic != (any_symbolic ? 1 : 0))
        bad(any_symbolic ? "a variable or expression operand needs the symbolic flag 1"
                         : "integer operands alone need the symbolic flag 0");
    for (const auto &o : ops) {
        if (o.kind != kEinsumExprs)
            continue;
        o.exprs->group();
        for (const ExprObj *b : o.exprs->box)
            if (b && b->declared())
                throw std::runtime_error(
                    "zolvo: einsum: declared constraints (zolvo.cons) cannot be operands of a product");
    }
    check_slack_operands(ops);
    return run(sp, ops, ein::plan(sp, ein::estimates(ops)));
}

} // namespace zolvo::core
