// Transformations of expressions: simplification, spin/binary conversion,
// order reduction, binarization of integer variables, substitution, and the
// expansion of declared constraints into their penalty forms.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "algebra/expr.hpp"

namespace zolvo::core {

namespace {

// Applies f to every polynomial of the expression (value, objective, bodies,
// penalties); the kind is kept.  An item whose classic penalty f cannot
// carry (`stale(its body, its penalty)`) takes instead the classic penalty
// of its new body against the bounds it keeps, and a value that holds such
// a penalty is summed anew from its parts.
template <class F, class Stale> ExprObj map_polys(const ExprObj &a, F &&f, Stale &&stale) {
    ExprObj r(false);
    bool value_stale = false;
    if (a.extra) {
        r.extra = std::make_unique<Extra>(*a.extra);
        Extra &x = *r.extra;
        if (x.attr == kAttrSet || x.attr == kAttrCmp || x.declared) {
            if (a.extra->objective_) // f of the zero polynomial is zero
                x.objective_mut() = f(*a.extra->objective_);
            for (auto &it : x.items) {
                // A comparison's own item keeps its penalty as the value.
                const bool rebuild = it.has_penalty && it.classic_penalty &&
                                     stale(it.body, it.penalty ? *it.penalty : a.poly);
                set_body(it, f(it.body));
                if (rebuild) {
                    it.penalty = std::make_shared<const Poly>(between_penalty(it.body, it.lo, it.hi));
                    value_stale = value_stale || !x.declared || it.penalty_carried;
                } else if (it.penalty) {
                    it.penalty = std::make_shared<const Poly>(f(*it.penalty));
                }
            }
        }
    }
    if (!value_stale) {
        r.poly = f(a.poly);
    } else if (r.is_cmp()) {
        r.poly = *r.extra->items[0].penalty;
        r.extra->items[0].penalty.reset();
    } else {
        r.poly = carried_value(*r.extra);
    }
    return r;
}

template <class F> ExprObj map_polys(const ExprObj &a, F &&f) {
    return map_polys(a, f, [](const Poly &, const Poly &) { return false; });
}

// Whether a substitute takes only the values 0 and 1, and so keeps
// x * x = x, read off its form: 0, 1, a product of binary literals, or 1
// minus one.
bool binary_valued(const Poly &r) {
    if (r.no_terms())
        return r.constant == 0 || r.constant == 1;
    const bool product = r.coef[0] == 1 && r.constant == 0;
    const bool complement = r.coef[0] == -1 && r.constant == 1;
    if (r.size() != 1 || !(product || complement))
        return false;
    const uint32_t *w = r.lits(0);
    return std::none_of(w, w + r.degree(0), [](uint32_t word) { return is_int_atom(word); });
}

ExprObj plain(Poly &&p) {
    ExprObj r(false);
    r.poly = std::move(p);
    return r;
}

// The plain result of a transform of `a` that keeps a slack penalty of a's
// value (slack_in_poly), shown 0 or more when `nonneg` and a was.
ExprObj plain_like(const ExprObj &a, Poly &&p, bool nonneg) {
    ExprObj r = plain(std::move(p));
    if (a.slack_in_poly())
        mark_slack_in_poly(r, true, nonneg && a.extra->poly_never_negative);
    return r;
}

[[noreturn]] void refuse_declared(const char *what) {
    throw std::runtime_error(std::string("zolvo: ") + what +
                             " does not support declared constraints (zolvo.cons)");
}
void refuse_int_atoms(const Poly &p, const char *what) {
    if (has_int_atom(p))
        throw std::invalid_argument(std::string("zolvo: ") + what +
                                    " does not support native integer variables (int_var)");
}

// A comparison's penalty and its slack variables are over binary variables
// (x * x = x): a transform that reads its variables as spins cannot carry it.
void refuse_comparisons(const ExprObj &a, const char *what) {
    if (!a.extra || std::none_of(a.extra->items.begin(), a.extra->items.end(),
                                 [](const Item &it) { return it.has_penalty; }))
        return;
    throw std::runtime_error(std::string("zolvo: ") + what +
                             " does not support comparisons (their penalties and slack variables are over "
                             "binary variables): transform the compared expression and compare after, or "
                             "call expand_cons() first to transform the plain penalty form");
}

// The binary polynomial of a spin polynomial: each spin s is 2x - 1.
Poly spin_poly_to_binary(const Poly &p) {
    refuse_int_atoms(p, "spin_to_binary");
    const Poly s = simplify(p, Rules::Spin); // no negation, no repeated spin
    Poly out;
    ExactSum konst(s.constant); // refused only by its total
    std::vector<uint32_t> t;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned d = s.degree(i);
        const uint32_t *w = s.lits(i);
        if (d > 30)
            throw std::length_error("zolvo: spin_to_binary: term degree too high to expand");
        // prod (2x - 1) = sum over subsets S of 2^|S| (-1)^(d-|S|) prod_S x
        for (uint64_t m = 0; m < (uint64_t(1) << d); ++m) {
            t.clear();
            for (unsigned k = 0; k < d; ++k)
                if (m >> k & 1)
                    t.push_back(w[k]);
            energy_t f = 1;
            for (size_t k = 0; k < t.size(); ++k)
                f = mul<energy_t>(f, energy_t(2), "spin_to_binary");
            if ((d - t.size()) % 2)
                f = neg<energy_t>(f, "spin_to_binary");
            const energy_t c = mul<energy_t>(energy_t(s.coef[i]), f, "spin_to_binary");
            if (t.empty())
                konst.add(c);
            else
                out.push(narrow<coeff_t>(c, "spin_to_binary"), t.data(), static_cast<unsigned>(t.size()));
        }
    }
    out.constant = konst.value("the constant");
    return simplify(out, Rules::Binary);
}

} // namespace

ExprObj simplified(const ExprObj &a, Rules rules) {
    if (rules == Rules::Spin)
        refuse_comparisons(a, "simplify_as_spin");
    ExprObj r = map_polys(a, [&](const Poly &p) { return simplify(p, rules); });
    if (rules == Rules::Spin && r.is_varint())
        r.extra.reset(); // values are no longer those of the encoding
    if (rules == Rules::Spin && r.slack_in_poly())
        r.extra->poly_never_negative = false; // shown over binary values only
    return r;
}

ExprObj spin_to_binary(const ExprObj &a) {
    if (a.declared())
        refuse_declared("spin_to_binary");
    if (!a.has_items()) // a kept slack penalty stays marked, shown 0 or more over binary values only
        return plain_like(a, spin_poly_to_binary(a.poly), false);
    // Comparisons over spins, alone or in a sum: each keeps its meaning over
    // its new binary body.  Their penalties were built for binary variables
    // (binary slack, x * x = x), so the substitution cannot be applied to
    // them: every classic penalty is built anew from its transformed body,
    // with fresh slack, as replace does for a substitute that is not 0/1.  A
    // caller's own penalty is rewritten as it stands.
    return map_polys(a, spin_poly_to_binary, [](const Poly &, const Poly &) { return true; });
}

ExprObj binary_to_spin(const ExprObj &a) {
    if (a.declared())
        refuse_declared("binary_to_spin");
    refuse_comparisons(a, "binary_to_spin");
    refuse_int_atoms(a.poly, "binary_to_spin");
    const Poly b = simplify(a.poly, Rules::BinaryPure); // plain literals, no repeats
    const unsigned D = max_degree(b);
    if (D > 60)
        throw std::overflow_error("zolvo: binary_to_spin: term degree too high");
    // 2^D * f((1 + s) / 2): term c*prod x of degree d gives c * 2^(D-d) * prod (1 + s).
    std::vector<energy_t> pow2(D + 1);
    pow2[0] = 1;
    for (unsigned k = 1; k <= D; ++k)
        pow2[k] = mul<energy_t>(pow2[k - 1], energy_t(2), "binary_to_spin");
    Poly out;
    ExactSum konst(mul<energy_t>(b.constant, pow2[D], "binary_to_spin")); // refused only by its total
    std::vector<uint32_t> t;
    for (size_t i = 0; i < b.size(); ++i) {
        const unsigned d = b.degree(i);
        const uint32_t *w = b.lits(i);
        const energy_t c = mul<energy_t>(energy_t(b.coef[i]), pow2[D - d], "binary_to_spin");
        for (uint64_t m = 0; m < (uint64_t(1) << d); ++m) {
            t.clear();
            for (unsigned k = 0; k < d; ++k)
                if (m >> k & 1)
                    t.push_back(w[k]);
            if (t.empty())
                konst.add(c);
            else
                out.push(narrow<coeff_t>(c, "binary_to_spin"), t.data(), static_cast<unsigned>(t.size()));
        }
    }
    out.constant = konst.value("the constant");
    Poly s = simplify(out, Rules::Spin);
    // Divide out the largest power of two (at most 2^D) that divides everything,
    // so the result is 2^k * f for the smallest k that keeps integers.
    unsigned j = 0;
    while (j < D) {
        const energy_t two = pow2[j + 1];
        bool ok = s.constant % two == 0;
        for (size_t i = 0; ok && i < s.size(); ++i)
            ok = energy_t(s.coef[i]) % two == 0;
        if (!ok)
            break;
        ++j;
    }
    if (j > 0)
        core::div_exact(s, pow2[j]);
    // 2^k f takes f's values, scaled: a kept slack penalty stays marked.
    return plain_like(a, std::move(s), true);
}

ExprObj reduced(const ExprObj &a) {
    if (a.declared())
        refuse_declared("reduce");
    // Its result is a plain polynomial: the comparisons are refused rather
    // than dropped without being asked.
    if (a.has_items())
        throw std::runtime_error("zolvo: reduce of an expression that holds comparisons would drop them; "
                                 "reduce expand_cons(e) to turn them into their penalties on purpose");
    refuse_int_atoms(a.poly, "reduce");
    Poly q = simplify(a.poly, Rules::Binary);
    if (max_degree(q) <= 2)
        return plain_like(a, std::move(q), true);
    // Rosenberg substitution: a pair of literals (u, v) of a term of degree
    // three or more becomes an auxiliary z with the penalty
    // M (uv - 2uz - 2vz + 3z), which is 0 when z = uv and at least M otherwise.
    // M = 1 + sum |c| exceeds any change of the other terms, so the minimum
    // over z of the result equals the original value for every assignment.
    energy_t M = 1;
    for (const auto &c : q.coef)
        M = add<energy_t>(M, abs_checked<energy_t>(energy_t(c)), "reduce");
    const coeff_t m1 = narrow<coeff_t>(M, "reduce");
    const coeff_t m2 = narrow<coeff_t>(mul<energy_t>(M, energy_t(-2), "reduce"), "reduce");
    const coeff_t m3 = narrow<coeff_t>(mul<energy_t>(M, energy_t(3), "reduce"), "reduce");
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> aux;
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, uint32_t>> order;
    Poly cur = std::move(q);
    std::vector<uint32_t> t;
    while (max_degree(cur) > 2) {
        Poly next;
        next.constant = cur.constant;
        for (size_t i = 0; i < cur.size(); ++i) {
            const unsigned d = cur.degree(i);
            const uint32_t *w = cur.lits(i);
            if (d <= 2) {
                next.push(cur.coef[i], w, d);
                continue;
            }
            const std::pair<uint32_t, uint32_t> key{w[0], w[1]};
            auto it = aux.find(key);
            if (it == aux.end()) {
                const uint32_t z = registry::fresh_var("_aux");
                it = aux.emplace(key, z).first;
                order.push_back({key, z});
            }
            t.assign(w + 2, w + d);
            t.push_back(it->second);
            next.push(cur.coef[i], t.data(), static_cast<unsigned>(t.size()));
        }
        cur = std::move(next);
    }
    for (const auto &[uv, z] : order) {
        const uint32_t u = uv.first, v = uv.second;
        const uint32_t t_uv[2] = {u, v}, t_uz[2] = {u, z}, t_vz[2] = {v, z};
        cur.push(m1, t_uv, 2);
        cur.push(m2, t_uz, 2);
        cur.push(m2, t_vz, 2);
        cur.push(m3, &z, 1);
    }
    // Away from z = u v the value is not shown 0 or more.
    return plain_like(a, simplify(cur, Rules::Binary), false);
}

ExprObj binarized(const ExprObj &a) {
    const int32_t attr = a.attr();
    if (attr != kAttrPlain && attr < 0)
        throw std::runtime_error("binarize: constraint expressions are not supported \xE2\x80\x94 call "
                                 "expand_cons() first, then binarize the plain penalty form");
    if (!has_int_atom(a.poly))
        return ExprObj(a);
    std::unordered_map<uint32_t, Poly> enc;
    Poly out;
    out.constant = a.poly.constant;
    std::vector<uint32_t> bin;
    for (size_t i = 0; i < a.poly.size(); ++i) {
        const unsigned d = a.poly.degree(i);
        const uint32_t *w = a.poly.lits(i);
        bin.clear();
        std::vector<uint32_t> atoms;
        for (unsigned k = 0; k < d; ++k)
            (is_int_atom(w[k]) ? atoms : bin).push_back(w[k]);
        if (atoms.empty()) {
            out.push(a.poly.coef[i], w, d);
            continue;
        }
        Poly term;
        term.push(a.poly.coef[i], bin.data(), static_cast<unsigned>(bin.size()));
        for (uint32_t id : atoms) {
            auto it = enc.find(id);
            if (it == enc.end()) {
                const IntEncoding e = registry::int_encoding(id);
                Poly ep;
                ep.constant = e.lo;
                for (size_t k = 0; k < e.bits.size(); ++k)
                    ep.push(narrow<coeff_t>(e.coeffs[k], "binarize"), &e.bits[k], 1);
                it = enc.emplace(id, std::move(ep)).first;
            }
            term = product(term, it->second);
        }
        out.append(term);
    }
    return plain_like(a, simplify(out, Rules::Binary), true);
}

ExprObj replaced(const ExprObj &a, const uint32_t *ids, const ExprObj *const *repl, uint64_t count) {
    std::unordered_map<uint32_t, Poly> sub;
    for (uint64_t k = 0; k < count; ++k) {
        const ExprObj &r = *repl[k];
        if (r.declared())
            throw std::invalid_argument(
                "zolvo: a replacement expression cannot carry declared constraints (zolvo.cons)");
        const uint32_t id = ids[k];
        if (is_int_atom(id)) {
            sub[id] = r.poly;
            continue;
        }
        if ((id & kNegBit) && (id & kIntBit))
            throw std::invalid_argument("zolvo: an integer variable cannot be negated");
        // x -> r means ~x -> 1 - r, and the other way round.
        Poly one_minus;
        one_minus.constant = 1;
        one_minus.append(r.poly, true);
        sub[id] = r.poly;
        sub[id ^ kNegBit] = std::move(one_minus);
    }
    // The variables whose substitutes a classic penalty cannot follow: one
    // that may take values other than 0 and 1 (the penalty reads its
    // variables as binary, x * x = x), and an integer variable (the
    // penalty's slack and form were worked out from the body's values,
    // which its substitute may leave).
    // Sorted, searched for every literal of a penalty.
    std::vector<uint32_t> unfollowed;
    for (const auto &[word, r] : sub)
        if (is_int_atom(word) || !binary_valued(r))
            unfollowed.push_back(word & ~kNegBit);
    std::sort(unfollowed.begin(), unfollowed.end());
    unfollowed.erase(std::unique(unfollowed.begin(), unfollowed.end()), unfollowed.end());
    auto holds_unfollowed = [&](const Poly &p) {
        return std::any_of(p.vars.begin(), p.vars.end(), [&](uint32_t word) {
            return std::binary_search(unfollowed.begin(), unfollowed.end(), word & ~kNegBit);
        });
    };
    auto stale = [&](const Poly &body, const Poly &penalty) {
        return !unfollowed.empty() && (holds_unfollowed(body) || holds_unfollowed(penalty));
    };
    auto f = [&](const Poly &p) {
        if (sub.empty())
            return p;
        Poly out;
        // Replaced variables turn terms into constants: summed exactly, so
        // only a total that does not fit is refused.
        ExactSum konst(p.constant);
        std::vector<uint32_t> keep;
        for (size_t i = 0; i < p.size(); ++i) {
            const unsigned d = p.degree(i);
            const uint32_t *w = p.lits(i);
            keep.clear();
            std::vector<const Poly *> hits;
            for (unsigned k = 0; k < d; ++k) {
                auto it = sub.find(w[k]);
                if (it == sub.end())
                    keep.push_back(w[k]);
                else
                    hits.push_back(&it->second);
            }
            if (hits.empty()) {
                out.push(p.coef[i], w, d);
                continue;
            }
            Poly term;
            term.push(p.coef[i], keep.data(), static_cast<unsigned>(keep.size()));
            // A substitution reads the literals as binary (~x := 1 - r), so
            // a term it lifts above MAXDEG is reduced with the binary rules.
            for (const Poly *h : hits)
                term = product(term, *h, AboveDegree::BinaryFold);
            konst.add(term.constant);
            term.constant = 0;
            out.append(term);
        }
        out.constant = konst.value("the constant");
        return out;
    };
    ExprObj r = map_polys(a, f, stale);
    if (r.is_varint())
        r.extra.reset();
    // A substitute that may leave 0..1 no longer shows a kept product 0 or more.
    if (r.slack_in_poly() && !unfollowed.empty())
        r.extra->poly_never_negative = false;
    return r;
}

ExprObj expand_cons(const ExprObj &a) {
    if (!a.has_items())
        return ExprObj(a);
    // The penalty form keeps the slack its comparisons had (slack_in_poly).
    bool slack = carries_slack(a);
    if (!a.declared()) {
        ExprObj r = plain(Poly(a.poly));
        mark_slack_in_poly(r, slack, slack && never_negative(a));
        return r;
    }
    Poly out = a.poly;
    for (const auto &it : a.extra->items) {
        if (!native_item(it))
            continue;
        Poly pen = item_penalty(it);
        core::scale(pen, it.weight);
        out.append(pen);
        // Any range or allowed-value list has slack or selector bits; an
        // equality has none.
        const bool equality = it.allowed.size() == 1 ? it.allowed[0].first == it.allowed[0].second
                                                     : it.allowed.empty() && it.lo == it.hi;
        slack = slack || (it.weight != 0 && !equality);
    }
    ExprObj r = plain(std::move(out));
    mark_slack_in_poly(r, slack, false);
    return r;
}

} // namespace zolvo::core
