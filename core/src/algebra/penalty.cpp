// The classic penalty forms of constraints: weighted squares of differences
// that vanish exactly where a constraint holds, over fresh slack bits.
//
// A penalty is refused when one of its own coefficients or its constant
// does not fit, and a range also when its body's least or largest value
// does not (value_range reads it; an equality does not need it).  The
// bounds are compared exactly, and a square whose steps leave the type (a
// squared or doubled coefficient, a weight times one) is built again
// exactly, reduced and merged in big_t before anything is narrowed.  That
// exact square costs O(t^2) big-integer entries for t terms, several times
// the square that fits; a constant or a product of two degree-1 terms that
// is known not to fit is refused before it, in O(t log t).
#include <algorithm>
#include <map>
#include <set>

#include "algebra/expr.hpp"
#include "algebra/poly_detail.hpp"

namespace zolvo::core {

namespace {

// The difference whose square a penalty weighs: `factor` times the body's
// terms (not its constant), then slack bits with their signed weights, plus
// `constant`.
struct Difference {
    const Poly *body;
    int factor = 1;
    std::vector<std::pair<uint32_t, energy_t>> slack;
    energy_t constant = 0;
};

struct WeighedSquare {
    const Difference *difference;
    energy_t weight;
};

Poly difference_poly(const Difference &d) {
    Poly p = *d.body;
    if (d.factor != 1) {
        p.constant = 0;
        core::scale(p, energy_t(d.factor));
    }
    p.constant = d.constant;
    for (const auto &[bit, w] : d.slack)
        p.push(narrow<coeff_t>(w, "a slack weight"), &bit, 1);
    return p;
}

// The same sum, every product reduced with the binary rules and merged in
// big_t as it comes; only the merged coefficients and the constant are
// narrowed.
Poly exact_squares(const std::vector<WeighedSquare> &parts) {
    std::map<std::vector<uint32_t>, big_t> merged;
    big_t konst = 0;
    auto add = [&](const big_t &c, std::vector<uint32_t> &&lits) {
        unsigned n = static_cast<unsigned>(lits.size());
        if (c == 0 || !binary_reduce(lits.data(), n)) // x * ~x: the term is 0
            return;
        lits.resize(n);
        merged[std::move(lits)] += c;
    };
    for (const auto &[d, weight] : parts) {
        const Poly &body = *d->body;
        check_product_degree(body, body);
        std::vector<std::pair<big_t, std::vector<uint32_t>>> terms;
        for (size_t i = 0; i < body.size(); ++i)
            terms.emplace_back(to_big(energy_t(body.coef[i])) * d->factor,
                               std::vector<uint32_t>(body.lits(i), body.lits(i) + body.degree(i)));
        for (const auto &[bit, w] : d->slack)
            terms.emplace_back(to_big(w), std::vector<uint32_t>{bit});
        const big_t w = to_big(weight), k = to_big(d->constant);
        konst += w * k * k;
        for (size_t i = 0; i < terms.size(); ++i) {
            const auto &[ci, li] = terms[i];
            add(2 * w * k * ci, std::vector<uint32_t>(li));
            for (size_t j = i; j < terms.size(); ++j) {
                const auto &[cj, lj] = terms[j];
                std::vector<uint32_t> lits(li);
                lits.insert(lits.end(), lj.begin(), lj.end());
                add((i == j ? 1 : 2) * w * ci * cj, std::move(lits));
            }
        }
    }
    Poly out;
    out.constant = from_big(konst, "the constant");
    for (const auto &[lits, c] : merged)
        if (c != 0)
            out.push(narrow<coeff_t>(from_big(c, "a coefficient"), "a coefficient"), lits.data(),
                     static_cast<unsigned>(lits.size()));
    return simplify(out, Rules::Binary); // the canonical order of every penalty
}

// Refuses at once, in O(t log t), a sum of squares whose exact form is
// known not to fit, before exact_squares() spends O(t^2) big-integer
// entries on it: its constant sum w k^2, and the coefficient
// sum 2 w a b of two degree-1 literals x, y of different variables (a, b
// their merged coefficients in each difference), which no other product
// meets when no term of a body has exactly x and y.  Only the pairs of the
// three largest literals are tried; anything else is left to the exact sum.
void refuse_known_unfit(const std::vector<WeighedSquare> &parts) {
    big_t konst = 0;
    std::vector<std::map<uint32_t, big_t>> single(parts.size()); // literal -> merged coefficient
    std::map<uint32_t, big_t> largest_of;                        // literal -> largest |coefficient|
    std::set<std::pair<uint32_t, uint32_t>> pairs;               // literal pairs of body terms
    std::vector<uint32_t> lits;
    for (size_t p = 0; p < parts.size(); ++p) {
        const Difference &d = *parts[p].difference;
        const big_t w = to_big(parts[p].weight), k = to_big(d.constant);
        konst += w * k * k;
        const Poly &body = *d.body;
        for (size_t i = 0; i < body.size(); ++i) {
            lits.assign(body.lits(i), body.lits(i) + body.degree(i));
            unsigned n = body.degree(i);
            if (!binary_reduce(lits.data(), n))
                continue;
            if (n == 1)
                single[p][lits[0]] += to_big(energy_t(body.coef[i])) * d.factor;
            else if (n == 2)
                pairs.insert({std::min(lits[0], lits[1]), std::max(lits[0], lits[1])});
        }
        for (const auto &[bit, sw] : d.slack)
            single[p][bit] += to_big(sw);
        for (const auto &[lit, c] : single[p]) {
            big_t &m = largest_of[lit];
            m = std::max(m, c < 0 ? big_t(-c) : c);
        }
    }
    from_big(konst, "the constant");
    std::vector<std::pair<big_t, uint32_t>> largest;
    for (const auto &[lit, m] : largest_of)
        largest.emplace_back(m, lit);
    const size_t top = std::min<size_t>(3, largest.size());
    std::partial_sort(largest.begin(), largest.begin() + top, largest.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t i = 0; i < top; ++i)
        for (size_t j = i + 1; j < top; ++j) {
            const uint32_t a = largest[i].second, b = largest[j].second;
            if ((a & ~kNegBit) == (b & ~kNegBit) || pairs.count({std::min(a, b), std::max(a, b)}))
                continue;
            big_t c = 0;
            for (size_t p = 0; p < parts.size(); ++p) {
                const auto ca = single[p].find(a), cb = single[p].find(b);
                if (ca != single[p].end() && cb != single[p].end())
                    c += 2 * to_big(parts[p].weight) * ca->second * cb->second;
            }
            narrow<coeff_t>(from_big(c, "a coefficient"), "a coefficient");
        }
}

// Sum of weight * difference^2, simplified with the binary rules.
Poly weighed_squares(const std::vector<WeighedSquare> &parts) {
    try {
        Poly out;
        for (const auto &[d, weight] : parts) {
            Poly square = penalty_square(difference_poly(*d));
            core::scale(square, weight);
            if (out.no_terms() && out.constant == 0)
                out.swap(square);
            else
                out.append(square);
        }
        return simplify(out, Rules::Binary);
    } catch (const std::overflow_error &) {
        // A step on the way left the type; the exact sum decides, and refuses
        // only a coefficient or constant of the penalty itself.
        refuse_known_unfit(parts);
        return exact_squares(parts);
    }
}

Poly square_of(const Difference &d) { return weighed_squares({{&d, energy_t(1)}}); }

// The slack s = sum w_k t_k over fresh `_slack` bits covering 0 .. span
// (weights as in binarize), as the terms -w_k t_k.
std::vector<std::pair<uint32_t, energy_t>> negated_slack(const energy_t &span) {
    std::vector<std::pair<uint32_t, energy_t>> s;
    for (const auto &wk : range_weights(span))
        s.emplace_back(registry::fresh_var("_slack"), neg<energy_t>(wk, "a slack weight"));
    return s;
}

// d^2 for bounds no value mn..mx of the body meets (lo > hi, or a range
// beyond the body's values), d = max(lo - f, f - hi) the distance the
// declared constraint weighs.  With q = 2f - lo - hi, d = (lo - f) + max(0, q):
// (f - lo)^2 where q <= 0 throughout, (f - hi)^2 where q >= 0 throughout,
// else the minimum over slacks s in 0..max q and t in 0..-min q of
//   (f - lo - s)^2 + M (2f - lo - hi - s + t)^2,   M = 2 D,
// D = max(lo - mn, mx - hi) the largest d.  s >= max(0, q) with t = s - q
// costs (lo - f + s)^2 >= d^2, equal at s = max(0, q); s = q - e below q
// costs at least (lo - f + s)^2 + M e^2 >= d^2 - 2 D e + M e^2 >= d^2.
// lo + hi and twice a body value may pass the type where the penalty fits:
// the cases are told apart on exact values.  The constants f - lo and
// 2f - lo - hi, and M, are narrowed: each bounds the penalty's constant or
// coefficients from below, so none fits unless they do.
Poly unmet_range_penalty(const Poly &body, const energy_t &lo, const energy_t &hi, const energy_t &mn,
                         const energy_t &mx) {
    const char *what = "an unmet range's penalty";
    const big_t sum = to_big(lo) + to_big(hi), c = to_big(body.constant);
    const big_t q_low = 2 * to_big(mn) - sum, q_high = 2 * to_big(mx) - sum;
    if (q_high <= 0 || q_low >= 0)
        return square_of({&body, 1, {}, from_big(c - to_big(q_high <= 0 ? lo : hi), what)});
    const Difference near{&body, 1, negated_slack(from_big(q_high, what)), from_big(c - to_big(lo), what)};
    Difference far{&body, 2, near.slack, from_big(2 * c - sum, what)};
    for (const auto &[bit, w] : negated_slack(from_big(-q_low, what)))
        far.slack.emplace_back(bit, neg<energy_t>(w, what));
    const big_t largest = std::max(to_big(lo) - to_big(mn), to_big(mx) - to_big(hi));
    return weighed_squares({{&near, energy_t(1)}, {&far, from_big(2 * largest, what)}});
}

} // namespace

Poly between_penalty(const Poly &body, const energy_t &lo, const energy_t &hi) {
    if (lo == hi) {
        // An equality weighs (e - k)^2, reachable or not: the scalar `==`
        // penalty, so e == k, a range k..k and an array comparison with k
        // all give one energy.  (Zero everywhere when e is the constant k.)
        return square_of({&body, 1, {}, sub<energy_t>(body.constant, lo, "the constant")});
    }
    energy_t mn, mx;
    value_range(body, mn, mx);
    const energy_t L = std::max(lo, mn), H = std::min(hi, mx);
    if (lo > hi || L > H)
        return unmet_range_penalty(body, lo, hi, mn, mx);
    if (L == mn && H == mx)
        return Poly{}; // always satisfied
    // (body - L - s)^2 with the slack s covering 0 .. H - L.
    Difference d{&body, 1, {}, sub<energy_t>(body.constant, L, "the constant")};
    if (L != H)
        d.slack = negated_slack(sub<energy_t>(H, L, "a slack range"));
    return square_of(d);
}

Poly item_penalty(const Item &it) {
    if (it.kind == Item::Kind::AbsRelu)
        throw std::runtime_error(
            "zolvo: zolvo.abs/relu terms have no classic penalty form (|f|**k is not a polynomial)");
    if (it.has_penalty) {
        if (!it.penalty)
            throw std::logic_error("zolvo: a comparison item read apart from its comparison");
        return *it.penalty;
    }
    if (it.allowed.size() <= 1) {
        if (it.allowed.size() == 1)
            return between_penalty(it.body, it.allowed[0].first, it.allowed[0].second);
        return between_penalty(it.body, it.lo, it.hi);
    }
    // Allowed values v_1..v_m, one selector y_j each:
    // (body - sum v_j y_j)^2 + M (sum y_j - 1)^2.  With one selector set the
    // penalty is (body - v_j)^2, whose minimum over j is the distance to the
    // nearest allowed value, squared: the native penalty.  Any other choice
    // of selectors pays at least M, and M is the square of
    // D = min_j max(|lo - v_j|, |hi - v_j|) over the body's value range
    // lo..hi, which no distance exceeds; so the minimum over the selectors
    // is the native penalty at every point and both forms share the optimum.
    std::vector<energy_t> values;
    for (const auto &[l, h] : it.allowed) {
        for (energy_t v = l;; v = add<energy_t>(v, energy_t(1))) {
            values.push_back(v);
            if (values.size() > 4096)
                throw std::length_error(
                    "zolvo: an allowed-value list of more than 4096 values has no penalty form");
            if (v >= h)
                break;
        }
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    Poly d = it.body, onehot;
    onehot.constant = -1;
    for (const auto &v : values) {
        const uint32_t y = registry::fresh_var("_sel");
        d.push(narrow<coeff_t>(neg<energy_t>(v, "an allowed value"), "an allowed value"), &y, 1);
        onehot.push(coeff_t(1), &y, 1);
    }
    energy_t lo, hi;
    value_range(it.body, lo, hi);
    // Over the allowed values, the least of the farthest a body value lies
    // from one: its square weighs the one-hot part.
    energy_t least_farthest = 0;
    for (size_t j = 0; j < values.size(); ++j) {
        const energy_t a = abs_checked<energy_t>(sub<energy_t>(lo, values[j], "a selector weight"));
        const energy_t b = abs_checked<energy_t>(sub<energy_t>(hi, values[j], "a selector weight"));
        const energy_t farthest = std::max(a, b);
        if (j == 0 || farthest < least_farthest)
            least_farthest = farthest;
    }
    const energy_t weight =
        std::max(mul<energy_t>(least_farthest, least_farthest, "a selector weight"), energy_t(1));
    Poly r = penalty_square(d);
    Poly one = penalty_square(onehot);
    scale(one, weight);
    r.append(one);
    return simplify(r, Rules::Binary);
}

} // namespace zolvo::core
