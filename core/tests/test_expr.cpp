// Variables, expression construction, arithmetic and text.
#include <thread>

#include "support.hpp"

using namespace zt;

namespace {

// Checks three things about the registry: each name stays at the same address as the registry
// grows, the high bit 0x80000000 marks a negated literal that renders as "~" plus the name, and
// registering an existing name still creates a new id.
TEST(Registry, NamesAreStableAndNegationsNamed) {
    const uint32_t x = zolvo_new_var("reg_x");
    // The pointer is kept so that its address, not only its text, can be compared after 5000 more
    // registrations.
    const char *name = zolvo_var_str(x);
    EXPECT_STREQ(name, "reg_x");
    EXPECT_STREQ(zolvo_var_str(x | 0x80000000u), "~reg_x");
    for (int i = 0; i < 5000; ++i) // growing the registry must not move old names
        zolvo_new_var("reg_filler");
    // Compares pointers rather than strings, so any reallocation that moved the stored name would
    // fail here even if the text matched.
    EXPECT_EQ(name, zolvo_var_str(x));
    EXPECT_STREQ(name, "reg_x");
    // An id with no registered variable gives nullptr, not an exception.
    EXPECT_EQ(zolvo_var_str(0x3FFFFFF0u), nullptr);
    // Each call is a new variable, also for a name in use.
    EXPECT_NE(zolvo_new_var("reg_x"), x);
}

// Eight threads each register 2000 variables at once; collecting every id in one set leaves 8 ×
// 2000 = 16000 entries only if no two calls returned the same id.
TEST(Registry, ConcurrentCreationGivesDistinctIds) {
    std::vector<std::vector<uint32_t>> got(8);
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                got[t].push_back(zolvo_new_var("conc"));
                (void)zolvo_var_str(got[t].back());
            }
        });
    for (auto &t : ts)
        t.join();
    std::set<uint32_t> all;
    for (auto &g : got)
        all.insert(g.begin(), g.end());
    EXPECT_EQ(all.size(), 16000u);
}

// Fifty auto names must all be new: set::insert reports false in .second for a name already seen.
TEST(Registry, AutoNamesAreFreshAndNeverReused) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const char *n = zolvo_auto_var_name();
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(seen.insert(n).second);
    }
    // A name already taken by a user variable is skipped.
    const std::string next = "_v" + std::to_string(std::stoi(std::string(*seen.rbegin()).substr(2)) + 1);
    // The name comes from the set's last entry in string order: the digits after the two-character
    // prefix, plus one ("_v49" gives "_v50"). Registering it as a user variable takes the name
    // before any further auto names are drawn.
    zolvo_new_var(next.c_str());
    std::set<std::string> more;
    for (int i = 0; i < 5; ++i)
        more.insert(zolvo_auto_var_name());
    // None of the next five auto names may equal the taken name.
    EXPECT_FALSE(more.count(next));
}

// Integer variable ids carry the 0x40000000 bit; bounds come back through two output pointers, and
// a null pointer skips that bound.
TEST(Registry, IntegerVariables) {
    const uint32_t n = zolvo_new_int_var("reg_n", In(-3), In(7));
    ASSERT_NE(n, 0xFFFFFFFFu);
    EXPECT_TRUE(n & 0x40000000u);
    EXPECT_STREQ(zolvo_var_str(n), "reg_n");
    EXPECT_EQ(read([&](auto o) { zolvo_int_var_bounds(n, o, nullptr); }), -3);
    EXPECT_EQ(read([&](auto o) { zolvo_int_var_bounds(n, nullptr, o); }), 7);
    // A lower bound above the upper (5 > 1) is refused with the 0xFFFFFFFF sentinel, not an
    // exception.
    EXPECT_EQ(zolvo_new_int_var("bad", In(5), In(1)), 0xFFFFFFFFu);
    const int64_t before = live();
    // The integer bit with an index no variable has: both lookup paths throw std::out_of_range.
    EXPECT_THROW(zolvo_int_var_bounds(0x40000000u | 0x3FFFFFF0u, nullptr, nullptr), std::out_of_range);
    EXPECT_THROW(zolvo_expr_create_var(0x40000000u | 0x3FFFFFF0u), std::out_of_range);
    // The refused calls leave no object behind in the live count.
    EXPECT_EQ(live(), before);
    H e = var(n);
    EXPECT_EQ(e.str(), "reg_n");
    // Binary-only expressions report false here, as the inspection test checks.
    EXPECT_TRUE(zolvo_expr_has_int_atom(e));
}

// One rendering case: a builder and the exact text it must print.
struct TextCase {
    const char *name;
    std::function<H(const std::vector<uint32_t> &)> make;
    const char *text;
};

TEST(Text, Rendering) {
    // Empty, and never read by the builders, which capture a, b and c directly.
    const std::vector<uint32_t> v;
    const uint32_t a = zolvo_new_var("a"), b = zolvo_new_var("b"), c = zolvo_new_var("c");
    // Terms print in the order they were added, with the constant last; a coefficient of 1 or -1
    // shows only as a sign, a zero-coefficient term vanishes, and neither a repeated variable
    // (a*a) nor a repeated term (a + a) is merged.
    const std::vector<TextCase> cases = {
        {"empty", [&](auto &) { return H(zolvo_expr_create()); }, "0"},
        {"constant", [&](auto &) { return num(-5); }, "-5"},
        {"var", [&](auto &) { return var(a); }, "a"},
        {"negated", [&](auto &) { return var(a | 0x80000000u); }, "~a"},
        {"var+var", [&](auto &) { return H(zolvo_expr_create_add_var_var(a, b)); }, "a + b"},
        {"var+int", [&](auto &) { return H(zolvo_expr_create_add_var_int(a, In(3))); }, "a + 3"},
        {"var-int", [&](auto &) { return H(zolvo_expr_create_add_var_int(a, In(-3))); }, "a - 3"},
        {"int-var", [&](auto &) { return H(zolvo_expr_create_sub_int_var(In(4), b)); }, "-b + 4"},
        {"terms", [&](auto &) { return term(-2, {a, b}, 7); }, "-2*a*b + 7"},
        {"unit coeffs", [&](auto &) {
             H e = term(1, {a, b});
             // The temporary vector lives until the end of the full expression, so its data()
             // pointer stays valid for the whole call.
             zolvo_expr_iadd_raw_term(e, In(-1), std::vector<uint32_t>{c}.data(), 1);
             zolvo_expr_iadd_raw_term(e, In(3), std::vector<uint32_t>{a}.data(), 1);
             return e;
         }, "a*b - c + 3*a"},
        {"square kept", [&](auto &) { return term(1, {a, a}); }, "a*a"},
        {"zero coefficient dropped", [&](auto &) { return term(0, {a}, 2); }, "2"},
        {"unmerged", [&](auto &) {
             H e = var(a);
             zolvo_expr_iadd_var(e, a);
             return e;
         }, "a + a"},
    };
    for (const auto &tc : cases) {
        H e = tc.make(v);
        EXPECT_EQ(e.str(), tc.text) << tc.name;
    }
}

// A term holds its first two variables in the two slots of zolvo_var_base2_t, with 0xFFFFFFFF
// marking an empty slot; with both slots empty the term renders as its coefficient alone.
TEST(Construction, TermsAndConstants) {
    const uint32_t a = zolvo_new_var("ca"), b = zolvo_new_var("cb");
    {
        zolvo_var_base2_t s{a, b};
        H e(zolvo_expr_create_move_term(In(5), s, nullptr, In(2)));
        EXPECT_EQ(e.str(), "5*ca*cb + 2");
        H t(zolvo_term_create_vararray(In(-1), zolvo_var_base2_t{b, 0xFFFFFFFFu}, nullptr));
        EXPECT_EQ(t.str(), "-cb");
        H empty(zolvo_term_create_vararray(In(9), zolvo_var_base2_t{0xFFFFFFFFu, 0xFFFFFFFFu}, nullptr));
        EXPECT_EQ(empty.str(), "9");
    }
    {
        const uint32_t v1[] = {a}, v2[] = {a, b};
        // Builds 2*ca + 3*ca*cb in one call: two terms, one of them of degree 2.
        H e(zolvo_expr_create_add_raw_terms(In(2), v1, 1, In(3), v2, 2));
        EXPECT_EQ(e.str(), "2*ca + 3*ca*cb");
        EXPECT_EQ(zolvo_expr_term_count(e), 2u);
        EXPECT_EQ(zolvo_expr_term_count_degree(e, 2), 1u);
        EXPECT_EQ(zolvo_expr_max_degree(e), 2u);
        zolvo_var_base2_t slots{0, 0};
        // Seeded with a non-null value so that the call writing nullptr (no variables beyond the
        // two slots) can be observed.
        const uint32_t *more = reinterpret_cast<const uint32_t *>(1);
        // Term 1 is 3*ca*cb: coefficient 3 comes back through the output, and the slots hold ca
        // and cb in order.
        EXPECT_EQ(read([&](auto o) { zolvo_expr_term_at_data(e, 1, o, &slots, &more); }), 3);
        EXPECT_EQ(slots.v0, a);
        EXPECT_EQ(slots.v1, b);
        EXPECT_EQ(more, nullptr);
        // Index 2 equals the term count, so it is past the end.
        EXPECT_THROW(zolvo_expr_term_at_data(e, 2, nullptr, &slots, &more), std::out_of_range);
    }
#if ZOLVO_MAXDEG == 0
    {
        // In the unbounded-degree build, variables past the two slots go in an extra array ended
        // by 0xFFFFFFFF; term_at_data returns a pointer to that stored array, terminator included.
        const uint32_t c = zolvo_new_var("cc"), d = zolvo_new_var("cd");
        const uint32_t more[] = {c, d, 0xFFFFFFFFu};
        // A constant of 0 adds nothing to the text.
        H e(zolvo_expr_create_move_term(In(1), zolvo_var_base2_t{a, b}, more, In(0)));
        EXPECT_EQ(e.str(), "ca*cb*cc*cd");
        zolvo_var_base2_t slots{};
        const uint32_t *m = nullptr;
        zolvo_expr_term_at_data(e, 0, nullptr, &slots, &m);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m[0], c);
        EXPECT_EQ(m[1], d);
        EXPECT_EQ(m[2], 0xFFFFFFFFu);
    }
#endif
}

// Operations checked against brute-force values of their operands.
struct BinOp {
    const char *name;
    // Builds the result from two operand handles; several entries pass the same handle as both
    // target and operand.
    std::function<H(const H &, const H &)> apply;
    // The expected value, computed from the operands' values under one assignment.
    std::function<energy_t(energy_t, energy_t)> value;
};

TEST(Arithmetic, MatchesBruteForceValues) {
    // A fixed seed makes every run draw the same random operands.
    std::mt19937 rng(7);
    const auto vs = vars("ar", 4);
    const std::vector<BinOp> ops = {
        {"clone_add", [](const H &a, const H &b) { return H(zolvo_expr_clone_add_expr(a, b)); },
         [](energy_t a, energy_t b) -> energy_t { return a + b; }},
        {"clone_sub", [](const H &a, const H &b) { return H(zolvo_expr_clone_sub_expr(a, b)); },
         [](energy_t a, energy_t b) -> energy_t { return a - b; }},
        {"iadd", [](const H &a, const H &b) { H r(a); zolvo_expr_iadd_expr(r, b); return r; },
         [](energy_t a, energy_t b) -> energy_t { return a + b; }},
        {"isub", [](const H &a, const H &b) { H r(a); zolvo_expr_isub_expr(r, b); return r; },
         [](energy_t a, energy_t b) -> energy_t { return a - b; }},
        {"isub self", [](const H &a, const H &) { H r(a); zolvo_expr_isub_expr(r, r); return r; },
         [](energy_t, energy_t) -> energy_t { return energy_t(0); }},
        {"iadd self", [](const H &a, const H &) { H r(a); zolvo_expr_iadd_expr(r, r); return r; },
         [](energy_t a, energy_t) -> energy_t { return a + a; }},
        {"mul", [](const H &a, const H &b) { return H(zolvo_expr_mul_expr(a, b)); },
         [](energy_t a, energy_t b) -> energy_t { return a * b; }},
        {"imul", [](const H &a, const H &b) { H r(a); zolvo_expr_imul_expr(r, b); return r; },
         [](energy_t a, energy_t b) -> energy_t { return a * b; }},
        {"imul self", [](const H &a, const H &) { H r(a); zolvo_expr_imul_expr(r, r); return r; },
         [](energy_t a, energy_t) -> energy_t { return a * a; }},
        {"sqr", [](const H &a, const H &) { return H(zolvo_expr_sqr(a)); },
         [](energy_t a, energy_t) -> energy_t { return a * a; }},
        {"negate", [](const H &a, const H &) { H r(a); zolvo_expr_negate(r); return r; },
         [](energy_t a, energy_t) -> energy_t { return -a; }},
        {"clone_mul_int", [](const H &a, const H &) { return H(zolvo_expr_clone_mul_int(a, In(-3))); },
         [](energy_t a, energy_t) -> energy_t { return -3 * a; }},
        {"imul_int 0", [](const H &a, const H &) { H r(a); zolvo_expr_imul_int(r, In(0)); return r; },
         [](energy_t, energy_t) -> energy_t { return energy_t(0); }},
        {"idiv exact", [](const H &a, const H &) { H r(zolvo_expr_clone_mul_int(a, In(6))); zolvo_expr_idiv_int(r, In(-3)); return r; },
         [](energy_t a, energy_t) -> energy_t { return -2 * a; }},
        {"iadd/isub int", [](const H &a, const H &) { H r(a); zolvo_expr_iadd_int(r, In(5)); zolvo_expr_isub_int(r, In(7)); return r; },
         [](energy_t a, energy_t) -> energy_t { return a - 2; }},
    };
    // Degree-1 operands keep every product within MAXDEG 2.
    for (int round = 0; round < 30; ++round) {
        H a = random_expr(rng, vs, 4, 1, 5), b = random_expr(rng, vs, 4, 1, 5);
        for (const auto &op : ops) {
            // Texts are taken before the operation so the next lines can show that the operands,
            // including aliased ones, are left unchanged.
            const std::string sa = a.str(), sb = b.str();
            H r = op.apply(a, b);
            EXPECT_EQ(a.str(), sa) << op.name; // operands unchanged
            EXPECT_EQ(b.str(), sb) << op.name;
            // Checks the result against the brute-force value for each assignment for_all
            // produces; an ASSERT inside the lambda returns only from the lambda.
            for_all(vs, [&](const Assignment &as) {
                ASSERT_EQ(eval(r.poly(), as), op.value(eval(a.poly(), as), eval(b.poly(), as)))
                    << op.name << ": " << sa << " | " << sb << " -> " << r.str();
            });
        }
    }
}

// Builds e = (2x + 1 + y - ~z) * x step by step and derives f and g from it, with ~z valued as 1 -
// z.
TEST(Arithmetic, VariableAndTermOperands) {
    const auto vs = vars("vt", 3);
    H e = term(2, {vs[0]}, 1);
    zolvo_expr_iadd_var(e, vs[1]);
    // Subtracting the negated literal contributes -(1 - z), which is the z term in ev.
    zolvo_expr_isub_var(e, vs[2] | 0x80000000u);
    zolvo_expr_imul_var(e, vs[0]);
    H f(zolvo_expr_clone_add_var(e, vs[2]));
    const uint32_t t[] = {vs[1]};
    zolvo_expr_isub_raw_term(f, In(4), t, 1);
    H g(f);
    // f has degree 2, so the product needs room for three variables.
    if (ZOLVO_MAXDEG != 2)
        zolvo_expr_imul_term_direct(g, In(-1), zolvo_var_base2_t{vs[2], 0xFFFFFFFFu}, nullptr);
    for_all(vs, [&](const Assignment &a) {
        const energy_t x = a.at(vs[0]), y = a.at(vs[1]), z = a.at(vs[2]);
        // At x = 1, y = 0, z = 1: (2 + 1 + 0 - 0) * 1 = 3.
        const energy_t ev = (2 * x + 1 + y - (1 - z)) * x;
        ASSERT_EQ(eval(e.poly(), a), ev);
        ASSERT_EQ(eval(f.poly(), a), ev + z - 4 * y);
        if (ZOLVO_MAXDEG != 2)
            ASSERT_EQ(eval(g.poly(), a), -(ev + z - 4 * y) * z);
    });
}

// Division by 0 is a domain_error; a divisor that leaves a remainder (6 / 4) is an
// invalid_argument, and neither alters the expression. 2 divides both 4 and 6, so that division
// goes through.
TEST(Arithmetic, DivisionRefusals) {
    const auto vs = vars("dv", 2);
    H e = term(4, {vs[0]}, 6);
    const int64_t before = live();
    EXPECT_THROW(zolvo_expr_idiv_int(e, In(0)), std::domain_error);
    EXPECT_THROW(zolvo_expr_idiv_int(e, In(4)), std::invalid_argument);
    EXPECT_EQ(e.str(), "4*dv0 + 6");
    zolvo_expr_idiv_int(e, In(2));
    EXPECT_EQ(e.str(), "2*dv0 + 3");
    EXPECT_EQ(live(), before);
}

// A product above a bounded build's degree is refused whatever repeats it
// holds (x*x is not x in the algebra, as in a Term product), and leaves its
// operands and the live count as they were; the unbounded builds keep every
// variable.  The square of a penalty reads the variables as binary and
// reduces such a term instead.
TEST(Arithmetic, DegreeCap) {
    const auto vs = vars("dc", 3);
    const H xy = term(1, {vs[0], vs[1]});
    const H z = var(vs[2]), not_x = var(vs[0] | 0x80000000u);
    struct Case {
        const char *name;
        unsigned degree;
        std::function<void *()> make;
    };
    const std::vector<Case> cases = {
        {"xy * z", 3, [&] { return zolvo_expr_mul_expr(xy, z); }},
        {"xy * xy", 4, [&] { return zolvo_expr_mul_expr(xy, xy); }},
        {"xy * ~x", 3, [&] { return zolvo_expr_mul_expr(xy, not_x); }},
        {"sqr(xy)", 4, [&] { return zolvo_expr_sqr(xy); }},
        {"xy *= z", 3, [&] { H a(xy); zolvo_expr_imul_var(a, vs[2]); return zolvo_expr_clone(a); }},
        {"xy *= xy", 4, [&] { H a(xy); zolvo_expr_imul_expr(a, a); return zolvo_expr_clone(a); }},
    };
    for (const Case &c : cases) {
        const int64_t before = live();
        // MAXDEG 0 means no bound; the degree counts every variable with repeats, so xy * xy is
        // degree 4.
        if (ZOLVO_MAXDEG != 0 && c.degree > unsigned(ZOLVO_MAXDEG)) {
            try {
                // If make returns, its result is released at once and the case is reported as not
                // refused.
                H(c.make());
                ADD_FAILURE() << c.name << " was not refused";
            } catch (const std::runtime_error &e) {
                // A refusal is recognised by its message text, not only by the exception type.
                EXPECT_NE(std::string(e.what()).find("degree exceeds MAXDEG capacity"), std::string::npos) << c.name;
            }
            EXPECT_EQ(live(), before) << c.name;
        } else {
            H r(c.make());
            EXPECT_EQ(zolvo_expr_max_degree(r), c.degree) << c.name;
        }
    }
    EXPECT_EQ(xy.str(), "dc0*dc1");
    // Where MAXDEG is 2, the penalty square reads the variables as binary and gives dc0*dc1;
    // elsewhere it keeps all four factors.
    H pen(zolvo_expr_penalty_sqr(xy));
    EXPECT_EQ(pen.str(), ZOLVO_MAXDEG == 2 ? "dc0*dc1" : "dc0*dc1*dc0*dc1");
}

// Repeated squaring doubles the degree of a term each time (binary
// literals are not merged in a product).  The unbounded builds refuse the
// square, product or in-place product that would pass the per-term limit,
// before allocating, and leave the operands and the live count as they were;
// the bounded builds refuse the first square above their degree.
TEST(Arithmetic, RunawayPowersAreRefused) {
    const auto vs = vars("rp", 1);
    H x = var(vs[0]);
    unsigned squarings = 0;
    std::string refusal;
    // Each square doubles the degree, 2^k after k squarings; 40 rounds is far above any cap these
    // builds reach.
    while (squarings < 40) {
        void *next = nullptr;
        try {
            next = zolvo_expr_sqr(x);
        } catch (const std::runtime_error &e) {
            refusal = e.what();
            break;
        }
        // Replacing x releases the previous expression.
        x = H(next);
        ++squarings;
    }
    if (ZOLVO_MAXDEG != 0) {
        // For MAXDEG 4: squares to degree 2 and 4 succeed, the third (8) is refused, so 1 << 2 ==
        // 4.
        EXPECT_EQ(1u << squarings, unsigned(ZOLVO_MAXDEG));
        EXPECT_NE(refusal.find("degree exceeds MAXDEG capacity"), std::string::npos) << refusal;
        return;
    }
    EXPECT_NE(refusal.find("exceeds the limit of 1048576 variables per term"), std::string::npos) << refusal;
    // The per-term limit is 1048576 = 2^20, so the 21st square (2^21) is the first one refused.
    EXPECT_EQ(squarings, 20u); // degree 2^20 is the last one allowed
    EXPECT_EQ(zolvo_expr_max_degree(x), 1u << 20);
    H y = var(vs[0]);
    const int64_t before = live();
    EXPECT_THROW(zolvo_expr_mul_expr(x, x), std::runtime_error);
    EXPECT_THROW(zolvo_expr_imul_expr(x, x), std::runtime_error);
    // Even y * x, degree 2^20 + 1, passes the limit by one variable and is refused.
    EXPECT_THROW(zolvo_expr_imul_expr(y, x), std::runtime_error);
    EXPECT_EQ(zolvo_expr_max_degree(x), 1u << 20);
    EXPECT_EQ(zolvo_expr_max_degree(y), 1u);
    // No refused call left an allocation behind.
    EXPECT_EQ(live(), before);
}

// pos_sum and neg_sum include the constant, while gcd covers only the coefficients: g has 6 and -9
// with constant 1, and its gcd is 3.
TEST(Inspection, SumsConstantsAndQueries) {
    const auto vs = vars("in", 3);
    H e = term(3, {vs[0]}, -2);
    zolvo_expr_iadd_raw_term(e, In(-5), std::vector<uint32_t>{vs[1], vs[2]}.data(), 2);
    zolvo_expr_iadd_raw_term(e, In(4), std::vector<uint32_t>{vs[2]}.data(), 1);
    EXPECT_EQ(read([&](auto o) { zolvo_expr_pos_sum(e, o); }), 5);  // -2 + 3 + 4
    EXPECT_EQ(read([&](auto o) { zolvo_expr_neg_sum(e, o); }), -7); // -2 - 5
    EXPECT_EQ(read([&](auto o) { zolvo_expr_constant(e, o); }), -2);
    EXPECT_EQ(read([&](auto o) { zolvo_expr_gcd(e, o); }), 1);
    H g = term(6, {vs[0]}, 1);
    zolvo_expr_iadd_raw_term(g, In(-9), std::vector<uint32_t>{vs[1]}.data(), 1);
    EXPECT_EQ(read([&](auto o) { zolvo_expr_gcd(g, o); }), 3);
    EXPECT_TRUE(zolvo_expr_has(e, vs[1]));
    // A negated literal still matches the same variable.
    EXPECT_TRUE(zolvo_expr_has(e, vs[1] | 0x80000000u));
    EXPECT_FALSE(zolvo_expr_has(g, vs[2]));
    EXPECT_EQ(zolvo_expr_attr(e), -1);
    EXPECT_FALSE(zolvo_expr_is_declared(e));
    EXPECT_FALSE(zolvo_expr_has_int_atom(e));
    // Integer variables contribute their bounds.
    const uint32_t n = zolvo_new_int_var("in_n", In(-4), In(10));
    H m = term(-2, {n}, 0);
    // For -2*n with n in [-4, 10], the largest value is -2 * -4 = 8 and the smallest is -2 * 10 =
    // -20.
    EXPECT_EQ(read([&](auto o) { zolvo_expr_pos_sum(m, o); }), 8);
    EXPECT_EQ(read([&](auto o) { zolvo_expr_neg_sum(m, o); }), -20);
}

TEST(Handles, CloneIsIndependentAndCounted) {
    const auto vs = vars("hc", 2);
    const int64_t before = live();
    {
        H a = term(2, {vs[0]});
        H b(zolvo_expr_clone(a));
        // Two live objects: the original and its clone.
        EXPECT_EQ(live(), before + 2);
        zolvo_expr_iadd_var(b, vs[1]);
        // Changing the clone leaves the original's terms untouched.
        EXPECT_EQ(a.str(), "2*hc0");
        EXPECT_EQ(b.str(), "2*hc0 + hc1");
    }
    // Both objects are released when the scope ends.
    EXPECT_EQ(live(), before);
}

// zolvo_expr_swap exchanges what two objects hold and leaves each at its
// address: a comparison's body view and its text go with the content, the
// live count does not move, and an object swapped with itself stays as it is.
TEST_F(HandlesReleased, SwapExchangesContentsAtTheSameAddresses) {
    const auto vs = vars("sw", 2);
    H plain(zolvo_expr_create_add_var_var(vs[0], vs[1]));
    H body(zolvo_expr_create_add_var_int(vs[0], In(2)));
    H penalty(zolvo_between(body, In(2), In(3)));
    H cmp(zolvo_exprexprelem_create(penalty, body));
    zolvo_exprexpr_set_bounds(cmp, In(2), In(3));
    const std::string plain_text = plain.str(), cmp_text = cmp.str();
    // Addresses are recorded to show that swap moves content between objects rather than
    // exchanging the objects.
    const ExprObj *plain_at = &plain.obj(), *cmp_at = &cmp.obj();
    const int64_t before = live();
    (void)zolvo_exprexprelem_get_body(cmp); // a cached view that must travel

    // Swapping does not create or free objects, so the live count still equals before.
    zolvo_expr_swap(plain, cmp);
    EXPECT_EQ(&plain.obj(), plain_at);
    EXPECT_EQ(&cmp.obj(), cmp_at);
    EXPECT_EQ(plain.str(), cmp_text);
    EXPECT_EQ(cmp.str(), plain_text);
    // cmp now holds the plain sum, so it reports attr -1 as a plain expression does.
    EXPECT_EQ(zolvo_expr_attr(cmp), -1);
    // The body view is fetched from plain, which now holds the comparison; cloning it adds the
    // single live object counted below.
    H view(zolvo_expr_clone(zolvo_exprexprelem_get_body(plain)));
    EXPECT_EQ(view.str(), body.str());
    EXPECT_EQ(live(), before + 1);

    // Swapping an object with itself must leave its content intact.
    zolvo_expr_swap(plain, plain);
    EXPECT_EQ(plain.str(), cmp_text);
}

} // namespace
