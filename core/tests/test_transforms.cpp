// Transformations checked against brute-force evaluation over every assignment.
#include "support.hpp"

using namespace zt;
using zolvo::core::kNegBit;

namespace {

bool any_negated(const Poly &p) {
    for (uint32_t w : p.vars)
        if (w & kNegBit)
            return true;
    return false;
}

std::vector<uint32_t> extra_vars(const Poly &p, const std::vector<uint32_t> &known) {
    std::vector<uint32_t> out;
    for (uint32_t v : var_set(p))
        if (std::find(known.begin(), known.end(), v) == known.end())
            out.push_back(v);
    return out;
}

TEST(Simplify, RulesPreserveValues) {
    std::mt19937 rng(11);
    const auto vs = vars("sp", 4);
    for (int round = 0; round < 60; ++round) {
        H f = random_expr(rng, vs, 6, random_deg(), 4);
        H b(zolvo_expr_simplify(f)), pure(zolvo_expr_simplify_as_binary(f)), spin(zolvo_expr_simplify_as_spin(f));
        for_all(vs, [&](const Assignment &a) {
            ASSERT_EQ(eval(b.poly(), a), eval(f.poly(), a)) << f.str() << " -> " << b.str();
            ASSERT_EQ(eval(pure.poly(), a), eval(f.poly(), a)) << f.str() << " -> " << pure.str();
            Assignment s;
            for (auto &[k, v] : a)
                s[k] = 2 * v - 1;
            ASSERT_EQ(eval_spin(spin.poly(), s), eval_spin(f.poly(), s)) << f.str() << " -> " << spin.str();
        });
        EXPECT_FALSE(any_negated(pure.poly())) << pure.str();
        EXPECT_FALSE(any_negated(spin.poly())) << spin.str();
        // Simplified forms are fixed points, without zero coefficients or repeats.
        for (const H *h : {&b, &pure}) {
            H again(zolvo_expr_simplify(*h));
            EXPECT_EQ(again.str(), h->str());
            const Poly &p = h->poly();
            for (size_t i = 0; i < p.size(); ++i) {
                EXPECT_NE(p.coef[i], 0);
                std::set<uint32_t> seen(p.lits(i), p.lits(i) + p.degree(i));
                EXPECT_EQ(seen.size(), p.degree(i)) << h->str();
            }
        }
    }
}

TEST(Simplify, Renderings) {
    const uint32_t x = zolvo_new_var("x"), y = zolvo_new_var("y");
    const uint32_t nx = x | kNegBit, ny = y | kNegBit;
    struct Case {
        std::vector<std::pair<int, std::vector<uint32_t>>> terms;
        int constant;
        const char *binary, *pure, *spin;
    };
    const std::vector<Case> cases = {
        {{{1, {x}}, {1, {x}}}, 0, "2*x", "2*x", "2*x"},
        {{{3, {x, x}}}, 0, "3*x", "3*x", "3"},
        {{{1, {x, nx}}}, 3, "3", "3", "2"},
        {{{2, {nx}}}, 0, "2*~x", "-2*x + 2", "-2*x"},
        {{{1, {y, x}}, {-1, {x, y}}, {4, {y}}}, 1, "4*y + 1", "4*y + 1", "4*y + 1"},
        {{{1, {nx, ny}}}, 0, "~x*~y", "-x - y + x*y + 1", "x*y"},
        {{{5, {x}}, {-5, {x}}}, -2, "-2", "-2", "-2"},
    };
    for (const auto &c : cases) {
        H e = num(c.constant);
        for (auto &[k, w] : c.terms)
            zolvo_expr_iadd_raw_term(e, In(k), w.data(), static_cast<uint32_t>(w.size()));
        EXPECT_EQ(H(zolvo_expr_simplify(e)).str(), c.binary) << e.str();
        EXPECT_EQ(H(zolvo_expr_simplify_as_binary(e)).str(), c.pure) << e.str();
        EXPECT_EQ(H(zolvo_expr_simplify_as_spin(e)).str(), c.spin) << e.str();
    }
}

TEST(SpinBinary, ConversionsMatchValues) {
    std::mt19937 rng(5);
    const auto vs = vars("sb", 3);
    for (int round = 0; round < 40; ++round) {
        H f = random_expr(rng, vs, 5, random_deg(), 5);
        H g(zolvo_expr_spin_to_binary(f));
        EXPECT_FALSE(any_negated(g.poly()));
        for_all(vs, [&](const Assignment &a) {
            Assignment s;
            for (auto &[k, v] : a)
                s[k] = 2 * v - 1;
            ASSERT_EQ(eval(g.poly(), a), eval_spin(f.poly(), s)) << f.str() << " -> " << g.str();
        });
        // binary_to_spin gives 2^k f((1 + s) / 2) for one k >= 0.
        H h(zolvo_expr_binary_to_spin(f));
        bool found = false;
        for (int k = 0; k <= 8 && !found; ++k) {
            bool ok = true;
            for_all(vs, [&](const Assignment &a) {
                Assignment s;
                for (auto &[kk, v] : a)
                    s[kk] = 2 * v - 1;
                if (eval_spin(h.poly(), s) != (energy_t(1) << k) * eval(f.poly(), a))
                    ok = false;
            });
            found = ok;
        }
        EXPECT_TRUE(found) << f.str() << " -> " << h.str();
    }
    // Exact when the halves are integers: 2x = 1 + s; x alone needs one factor 2.
    const uint32_t x = vs[0];
    EXPECT_EQ(H(zolvo_expr_binary_to_spin(term(2, {x}))).str(), "sb0 + 1");
    EXPECT_EQ(H(zolvo_expr_binary_to_spin(var(x))).str(), "sb0 + 1");
    EXPECT_EQ(H(zolvo_expr_spin_to_binary(var(x))).str(), "2*sb0 - 1");
}

TEST(Reduce, PreservesMinimumForEveryAssignment) {
    std::mt19937 rng(3);
    const auto vs = vars("rd", 4);
    const int deg = ZOLVO_MAXDEG == 0 ? 4 : ZOLVO_MAXDEG;
    for (int round = 0; round < 25; ++round) {
        H f = random_expr(rng, vs, 5, deg, 6);
        H g(zolvo_expr_reduce(f));
        EXPECT_LE(zolvo_expr_max_degree(g), 2u) << g.str();
        const auto aux = extra_vars(g.poly(), vs);
        ASSERT_LE(aux.size(), 8u);
        for_all(vs, [&](const Assignment &a) {
            bool first = true;
            energy_t best = 0;
            for_all(aux, [&](const Assignment &z) {
                Assignment all = a;
                all.insert(z.begin(), z.end());
                const energy_t v = eval(g.poly(), all);
                if (first || v < best)
                    best = v;
                first = false;
            });
            ASSERT_EQ(best, eval(f.poly(), a)) << f.str() << " -> " << g.str();
        });
    }
}

TEST(Binarize, IntegerVariablesBecomeBits) {
    const uint32_t n = zolvo_new_int_var("bn", In(-3), In(9));
    const uint32_t x = zolvo_new_var("bx");
    H f = term(2, {n, x}, -5);
    zolvo_expr_iadd_raw_term(f, In(1), &n, 1);
    H g(zolvo_expr_binarize(f));
    EXPECT_FALSE(zolvo_expr_has_int_atom(g));
    const auto enc = zolvo::core::registry::int_encoding(n);
    std::vector<uint32_t> all = enc.bits;
    all.push_back(x);
    std::set<energy_t> reached;
    for_all(all, [&](const Assignment &a) {
        energy_t nv = enc.lo;
        for (size_t k = 0; k < enc.bits.size(); ++k)
            nv += enc.coeffs[k] * a.at(enc.bits[k]);
        reached.insert(nv);
        Assignment orig{{x, a.at(x)}, {n, nv}};
        ASSERT_EQ(eval(g.poly(), a), eval(f.poly(), orig));
    });
    // Every value of the range and nothing else.
    EXPECT_EQ(reached.size(), 13u);
    EXPECT_EQ(*reached.begin(), -3);
    EXPECT_EQ(*reached.rbegin(), 9);
    // A second binarization uses the same bits.
    H g2(zolvo_expr_binarize(var(n)));
    for (uint32_t b : var_set(g2.poly()))
        EXPECT_NE(std::find(enc.bits.begin(), enc.bits.end(), b), enc.bits.end());
    // Comparisons are refused with the fixed text.
    H c(zolvo_exprexprelem_create(f, f));
    const int64_t before = live();
    try {
        zolvo_expr_binarize(c);
        ADD_FAILURE();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "binarize: constraint expressions are not supported \xE2\x80\x94 call expand_cons() "
                               "first, then binarize the plain penalty form");
    }
    EXPECT_EQ(live(), before);
}

TEST(Replace, SubstitutesLiteralsAndIntegerVariables) {
    std::mt19937 rng(9);
    const auto vs = vars("rp", 3);
    const uint32_t x = vs[0], y = vs[1], z = vs[2];
    for (int round = 0; round < 20; ++round) {
        H f = random_expr(rng, vs, 4, 1, 4);
        H r1(zolvo_expr_create_add_var_int(y, In(2)));
        H r2 = num(3);
        const uint32_t ids[] = {x, z | kNegBit};
        const void *repl[] = {r1.get(), r2.get()};
        H g(zolvo_expr_replace(f, ids, repl, 2));
        for_all(vs, [&](const Assignment &a) {
            Assignment b = a;
            b[x] = a.at(y) + 2;
            b[z] = 1 - 3; // ~z := 3
            ASSERT_EQ(eval(g.poly(), a), eval(f.poly(), b)) << f.str() << " -> " << g.str();
        });
    }
    // A replacement may be the expression itself; an empty list copies.
    H e = term(1, {x, y});
    const void *self[] = {e.get()};
    H g(zolvo_expr_replace(e, &x, self, 1));
    EXPECT_EQ(H(zolvo_expr_simplify(g)).str(), "rp0*rp1");
    EXPECT_EQ(H(zolvo_expr_replace(e, nullptr, nullptr, 0)).str(), e.str());
}

TEST(VarInt, EncodingAndDecomposition) {
    struct R {
        int lo, hi;
    };
    for (R r : {R{0, 0}, R{0, 1}, R{-5, 5}, R{3, 10}, R{0, 7}, R{-100, 27}}) {
        H e(zolvo_varintelem_create("vi", In(r.lo), In(r.hi)));
        EXPECT_GE(zolvo_expr_attr(e), 0);
        EXPECT_EQ(read([&](auto o) { zolvo_varintelem_min(e, o); }), r.lo);
        EXPECT_EQ(read([&](auto o) { zolvo_varintelem_max(e, o); }), r.hi);
        const uint64_t n = zolvo_varintelem_var_count(e);
        std::vector<uint32_t> bits;
        energy_t total = 0;
        for (uint64_t i = 0; i < n; ++i) {
            bits.push_back(zolvo_varintelem_var(e, i));
            total += read([&](auto o) { zolvo_varintelem_coeff(e, i, o); });
        }
        EXPECT_EQ(total, r.hi - r.lo);
        for (int v = r.lo; v <= r.hi; ++v) {
            std::vector<uint32_t> ids(n);
            std::vector<zolvo_energy_item_t> vals(n);
            zolvo_varintelem_decompose(e, In(v), ids.data(), vals.data());
            Assignment a;
            for (uint64_t i = 0; i < n; ++i) {
                EXPECT_EQ(ids[i], bits[i]);
                a[ids[i]] = zolvo::core::item_energy(vals[i]);
#if ZOLVO_INT_ABI_BIGINT
                std::free(vals[i].limbs);
#endif
            }
            EXPECT_EQ(eval(e.poly(), a), v);
        }
        EXPECT_THROW(zolvo_varintelem_decompose(e, In(r.hi + 1), nullptr, nullptr), std::out_of_range);
        // Arithmetic turns it into a plain expression.
        H f(e);
        zolvo_expr_iadd_int(f, In(1));
        EXPECT_EQ(zolvo_expr_attr(f), -1);
    }
    const int64_t before = live();
    EXPECT_THROW(zolvo_varintelem_create("bad", In(2), In(1)), std::invalid_argument);
    EXPECT_EQ(live(), before);
}

TEST(Gcd, OfCoefficients) {
    const auto vs = vars("gc", 3);
    struct C {
        std::vector<int> coeffs;
        int constant;
        int gcd;
    };
    for (const C &c : {C{{}, 7, 0}, C{{4}, 1, 4}, C{{-6, 9}, 5, 3}, C{{12, 18, -30}, 0, 6}, C{{5, 7}, 0, 1}}) {
        H e = num(c.constant);
        for (size_t i = 0; i < c.coeffs.size(); ++i)
            zolvo_expr_iadd_raw_term(e, In(c.coeffs[i]), &vs[i], 1);
        EXPECT_EQ(read([&](auto o) { zolvo_expr_gcd(e, o); }), c.gcd) << e.str();
    }
}

} // namespace
