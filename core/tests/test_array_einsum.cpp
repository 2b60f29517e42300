// einsum against a brute-force reference over every assignment of the letters;
// its planner on estimates alone, and its executor on plans made by hand.
#include "test_array_util.hpp"

#include "arrays/einsum_parts.hpp"

using namespace zt;

namespace {

// The operand kinds of zolvo_einsum, short for the tables.
constexpr int32_t Vars = zolvo::kEinsumVars, Ints = zolvo::kEinsumInts, Exprs = zolvo::kEinsumExprs;

struct Operand {
    int32_t kind;
    Ext shape;
};

struct EinCase {
    std::string subscripts;
    std::vector<Operand> ops;
    bool sparse = false; // integer operands mostly zero: the plan folds them into symbolic ones first
};

std::string strip(const std::string &s) {
    std::string r;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)))
            r.push_back(c);
    return r;
}

// Inputs and output of a (valid) subscripts text, NumPy's rules.
std::pair<std::vector<std::string>, std::string> split(const std::string &text) {
    const std::string s = strip(text);
    const size_t arrow = s.find("->");
    const std::string lhs = s.substr(0, arrow);
    std::vector<std::string> ins(1);
    for (char c : lhs) {
        if (c == ',')
            ins.emplace_back();
        else
            ins.back().push_back(c);
    }
    std::string out;
    if (arrow != std::string::npos) {
        out = s.substr(arrow + 2);
    } else {
        std::map<char, int> n;
        for (char c : lhs)
            if (c != ',')
                ++n[c];
        for (auto [c, k] : n)
            if (k == 1)
                out.push_back(c);
    }
    return {ins, out};
}

class Einsum : public ::testing::Test {
protected:
    void SetUp() override { live0 = live(); }
    void TearDown() override { EXPECT_EQ(live(), live0); }
    int64_t live0 = 0;
};

TEST_F(Einsum, MatchesTheSumOverEveryAssignment) {
    const std::vector<EinCase> cases = {
        {"ij,jk->ik", {{Vars, {2, 3}}, {Vars, {3, 2}}}},
        {"ij,jk->ik", {{Ints, {2, 3}}, {Vars, {3, 4}}}},
        {"ij,jk->ik", {{Exprs, {2, 3}}, {Ints, {3, 2}}}},
        {"ij,jk->ik", {{Ints, {2, 3}}, {Ints, {3, 2}}}},
        {"ij,jk->ik", {{Vars, {2, 0}}, {Ints, {0, 3}}}},
        {"ij,jk", {{Exprs, {2, 2}}, {Vars, {2, 3}}}},
        {" i j , j k -> i k ", {{Vars, {2, 3}}, {Ints, {3, 2}}}},
        {"ii->", {{Vars, {3, 3}}}},
        {"ii->", {{Ints, {3, 3}}}},
        {"ii->i", {{Exprs, {3, 3}}}},
        {"ji", {{Vars, {2, 3}}}},
        {"ij->", {{Exprs, {2, 3}}}},
        {"ij->ji", {{Ints, {2, 3}}}},
        {"i,j->ij", {{Vars, {2}}, {Ints, {3}}}},
        {"i,i->", {{Exprs, {4}}, {Exprs, {4}}}},
        {"i,i", {{Vars, {3}}, {Vars, {3}}}},
        {",i->i", {{Ints, {}}, {Vars, {3}}}},
        {"ij,ij->ij", {{Vars, {2, 3}}, {Exprs, {2, 3}}}},
        {"bij,bjk->bik", {{Vars, {2, 2, 3}}, {Ints, {2, 3, 2}}}},
        {"ij,jk,kl->il", {{Ints, {2, 3}}, {Vars, {3, 2}}, {Ints, {2, 2}}}},
        {"ij,jk,kl->il", {{Ints, {2, 3}}, {Ints, {3, 2}}, {Ints, {2, 2}}}},
        {"ij,jk,ki->", {{Ints, {2, 3}}, {Ints, {3, 2}}, {Ints, {2, 2}}}},
        {"ij,it,jt->", {{Ints, {3, 3}}, {Vars, {3, 2}}, {Vars, {3, 2}}}},
        {"ij,it,jt->t", {{Ints, {3, 3}}, {Exprs, {3, 2}}, {Vars, {3, 2}}}},
        {"Ab,bA->A", {{Vars, {2, 2}}, {Ints, {2, 2}}}},
        {"i->", {{Ints, {0}}}},
        {"i->", {{Vars, {0}}}},
        {"ij,ik,kl,jl->", {{Ints, {4, 4}}, {Vars, {4, 4}}, {Ints, {4, 4}}, {Vars, {4, 4}}}, true},
        {"ij,kl,ik,jl->", {{Ints, {3, 3}}, {Ints, {4, 4}}, {Vars, {3, 4}}, {Vars, {3, 4}}}, true},
        {"ij,jk->ik", {{Ints, {3, 5}}, {Exprs, {5, 2}}}, true},
        {"aij,jk,ka->ai", {{Ints, {2, 3, 5}}, {Ints, {5, 4}}, {Exprs, {4, 2}}}, true},
        {"ij,jk,kl->il", {{Vars, {2, 3}}, {Ints, {3, 5}}, {Vars, {5, 2}}}, true},
        {"ij,jk,k->", {{Ints, {3, 4}}, {Vars, {4, 4}}, {Ints, {4}}}, true},
    };
    std::mt19937 rng(17);
    const auto vs = vars("es", 4);
    int checked = 0;
    for (const auto &c : cases) {
        const auto [ins, out] = split(c.subscripts);
        std::vector<A> arrays;
        std::vector<std::vector<int64_t>> ints(c.ops.size());
        std::map<char, uint64_t> extent;
        bool symbolic = false;
        for (size_t k = 0; k < c.ops.size(); ++k) {
            const auto &o = c.ops[k];
            for (size_t a = 0; a < o.shape.size(); ++a)
                extent[ins[k][a]] = o.shape[a];
            symbolic |= o.kind != Ints;
            if (o.kind == Vars) {
                arrays.push_back(named_vars("ev", o.shape));
            } else if (o.kind == Ints) {
                ints[k] = random_ints(rng, total_of(o.shape), -3, 3);
                if (c.sparse)
                    for (auto &v : ints[k])
                        v = rng() % 4 == 0 ? v : 0;
                arrays.push_back(ints_of(ints[k], o.shape));
            } else {
                A e = exprarr(zolvo_array_expr_create_zero(o.shape.data(), o.shape.size()));
                for (uint64_t i = 0; i < total_of(o.shape); ++i)
                    zolvo_array_expr_set(e, i, random_expr(rng, vs, 2, 1, 3));
                arrays.push_back(std::move(e));
            }
        }
        std::vector<int32_t> kinds;
        std::vector<const void *> handles;
        for (size_t k = 0; k < c.ops.size(); ++k) {
            kinds.push_back(c.ops[k].kind);
            handles.push_back(arrays[k].get());
        }
        void *res = zolvo_einsum(c.subscripts.c_str(), c.ops.size(), kinds.data(), handles.data(), symbolic ? 1 : 0,
                                 out.size());
        A got = symbolic ? exprarr(res) : intarr(res);
        Ext oshape;
        for (char ch : out)
            oshape.push_back(extent[ch]);
        ASSERT_EQ(shape_of(got, got.fam()), oshape) << c.subscripts;
        // Reference: every assignment of every letter.
        std::string letters;
        for (auto [ch, e] : extent)
            letters.push_back(ch);
        const uint64_t n_out = total_of(oshape);
        std::vector<H> want;
        std::vector<energy_t> want_int(n_out, 0);
        for (uint64_t i = 0; i < n_out; ++i)
            want.push_back(H(zolvo_expr_create()));
        uint64_t space = 1;
        for (char ch : letters)
            space *= extent[ch];
        for (uint64_t m = 0; m < space; ++m) {
            std::map<char, uint64_t> val;
            uint64_t rest = m;
            for (size_t d = letters.size(); d-- > 0;) {
                val[letters[d]] = rest % extent[letters[d]];
                rest /= extent[letters[d]];
            }
            auto flat = [&](const std::string &axes, const Ext &shape) {
                uint64_t f = 0;
                for (size_t a = 0; a < axes.size(); ++a)
                    f = f * shape[a] + val[axes[a]];
                return f;
            };
            const uint64_t o = flat(out, oshape);
            H prod = num(1);
            energy_t iprod = 1;
            for (size_t k = 0; k < c.ops.size(); ++k) {
                const uint64_t f = flat(ins[k], c.ops[k].shape);
                if (c.ops[k].kind == Ints)
                    iprod *= ints[k][f];
                const H x = c.ops[k].kind == Vars ? var(zolvo_array_var_data(arrays[k])[f])
                            : c.ops[k].kind == Ints ? num(ints[k][f])
                                                 : elem(arrays[k], f);
                prod = H(zolvo_expr_mul_expr(prod, x));
            }
            want_int[o] += iprod;
            zolvo_expr_iadd_expr(want[o], prod);
        }
        for (uint64_t i = 0; i < n_out; ++i, ++checked) {
            if (!symbolic) {
                EXPECT_EQ(int_at(got, i), want_int[i]) << c.subscripts << " element " << i;
                continue;
            }
            const H g(zolvo_expr_simplify(elem(got, i))), w(zolvo_expr_simplify(want[i]));
            EXPECT_TRUE(same_expr(g.obj(), w.obj())) << c.subscripts << " element " << i;
        }
    }
    EXPECT_GT(checked, 60);
}

TEST_F(Einsum, RefusesBadSubscriptsBeforeAnyWork) {
    const Ext s23 = {2, 3}, s33 = {3, 3}, s3 = {3};
    A x = named_vars("eb", s23), y = named_vars("ec", s33), v = named_vars("ed", s3);
    A ints = ints_of({1, 2, 3}, s3);
    struct Bad {
        const char *subscripts;
        std::vector<const void *> handles;
        std::vector<int32_t> kinds;
        int32_t symbolic;
        uint64_t rank;
    };
    const std::vector<Bad> bad = {
        {"ij->k", {x}, {Vars}, 1, 1},            // output letter in no operand
        {"ij->ii", {x}, {Vars}, 1, 2},           // repeated output letter
        {"i1", {v}, {Vars}, 1, 1},               // not a letter
        {"i.j", {x}, {Vars}, 1, 2},              // not a letter
        {"...i", {v}, {Vars}, 1, 1},             // no ellipsis
        {"i->i->i", {v}, {Vars}, 1, 1},          // two arrows
        {"i-i", {v}, {Vars}, 1, 1},              // a stray '-'
        {"i>i", {v}, {Vars}, 1, 1},              // a stray '>'
        {"i,j", {v}, {Vars}, 1, 2},              // two groups, one operand
        {"i", {v, v}, {Vars, Vars}, 1, 1},       // one group, two operands
        {"ijk", {x}, {Vars}, 1, 3},              // rank 2, three letters
        {"i", {x}, {Vars}, 1, 1},                // rank 2, one letter
        {"ij,jk->ik", {x, x}, {Vars, Vars}, 1, 2}, // j is 3 and 2
        {"ii", {x}, {Vars}, 1, 0},               // i is 2 and 3
        {"ij->ij", {x}, {Vars}, 1, 1},           // the rank given is wrong
        {"i->i", {v}, {Vars}, 0, 1},             // symbolic operand, flag 0
        {"i->i", {ints}, {Ints}, 1, 1},          // integer operand, flag 1
        {"i->i", {v}, {2}, 1, 1},                // unknown kind
        {"i->i", {v}, {Ints}, 0, 1},             // a variable array given as integers
        {"i->i", {nullptr}, {Vars}, 1, 1},       // no handle
    };
    for (const auto &b : bad) {
        const int64_t before = live();
        EXPECT_THROW(zolvo_einsum(b.subscripts, b.handles.size(), b.kinds.data(), b.handles.data(), b.symbolic, b.rank),
                     std::invalid_argument)
            << b.subscripts;
        EXPECT_EQ(live(), before) << b.subscripts;
    }
    EXPECT_THROW(zolvo_einsum(nullptr, 1, std::vector<int32_t>{Vars}.data(), std::vector<const void *>{v.get()}.data(), 1, 1),
                 std::invalid_argument);
    EXPECT_THROW(zolvo_einsum("", 0, nullptr, nullptr, 1, 0), std::invalid_argument);
    (void)y;
}

// A refused character is named whole, with its code point, so the message
// stays valid UTF-8; bytes that are no UTF-8 are named by value.
TEST_F(Einsum, RefusedCharactersAreNamedReadably) {
    const Ext s2 = {2, 2};
    A x = named_vars("en", s2);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"i\xc3\xa9", "(found '\xc3\xa9' (U+00E9))"},
        {"ij->\xc3\xa9", "(found '\xc3\xa9' (U+00E9))"},
        {"i\xc2\xa0j", "(found '\xc2\xa0' (U+00A0))"},
        {"i\xe2\x82\xacj", "(found '\xe2\x82\xac' (U+20AC))"},
        {"i\xf0\x9f\x98\x80j", "(found '\xf0\x9f\x98\x80' (U+1F600))"},
        {"i\xffj", "(found the byte 0xFF)"},
        {"i\xc3j", "(found the byte 0xC3)"},
        {"i\xc0\x80j", "(found the byte 0xC0)"},
        {"i1", "(found '1')"},
    };
    const std::vector<int32_t> kinds = {Vars};
    const std::vector<const void *> handles = {x.get()};
    for (const auto &[subscripts, found] : cases) {
        try {
            zolvo_einsum(subscripts.c_str(), 1, kinds.data(), handles.data(), 1, 2);
            ADD_FAILURE() << subscripts << " was taken";
        } catch (const std::invalid_argument &e) {
            const std::string what = e.what();
            EXPECT_EQ(what.substr(what.size() - std::min(what.size(), found.size())), found) << what;
        }
    }
}

// ---- planner and executor ------------------------------------------------------------

namespace ein = zolvo::core::ein;

// A plan as text: each step as F (fold) or C (contract), its two slots and
// the letters it keeps, then the slots the result is made of.
std::string text_of(const ein::Plan &p) {
    std::string t;
    for (const auto &s : p.steps)
        t += std::string(s.op == ein::Step::Op::Fold ? "F" : "C") + std::to_string(s.first_slot) + "," + std::to_string(s.second_slot) +
             ":" + s.keep + " ";
    t += "|";
    for (size_t k : p.last)
        t.append(" ").append(std::to_string(k));
    return t;
}

// The planner reads only estimates (no array here): every letter of one
// extent, each operand a kind and a fill.
TEST_F(Einsum, PlansFromEstimatesAlone) {
    struct Row {
        std::string subscripts;
        uint64_t extent;
        std::vector<std::pair<int32_t, double>> ops;
        std::string plan;
    };
    const std::vector<Row> rows = {
        // A mostly-zero integer operand is folded into the variable one.
        {"ij,jk->ik", 100, {{Ints, 0.01}, {Vars, 1}}, "F0,1:ki | 2"},
        // A dense one is not: it rides in the expansion as it is.
        {"ij,jk->ik", 100, {{Ints, 1}, {Vars, 1}}, "| 0 1"},
        // Integer operands pairwise, the smallest enumeration first (the
        // first pair on a tie), each letter summed out once no one else
        // needs it; a letter needed nowhere else goes first, and so does a
        // diagonal.
        {"ij,jk,kl->il", 10, {{Ints, 1}, {Ints, 1}, {Ints, 1}}, "C0,1:ik C3,2:il | 4"},
        {"ij,jkl,lm->im", 10, {{Ints, 1}, {Ints, 1}, {Ints, 1}}, "C1,1:jl C0,3:il C4,2:im | 5"},
        {"ii,i->i", 10, {{Ints, 1}, {Vars, 1}}, "C0,0:i | 2 1"},
        {"ij,i->i", 10, {{Ints, 1}, {Vars, 1}}, "C0,0:i | 2 1"},
        // An integer result is laid out in the output's order.
        {"ij->ji", 10, {{Ints, 1}}, "C0,0:ji | 1"},
        {"ij->ij", 10, {{Ints, 1}}, "| 0"},
        // The shift of a tour is folded into a variable operand; the dense
        // distances ride in the expansion.
        {"ij,ik,kl,jl->", 100, {{Ints, 1}, {Vars, 1}, {Ints, 0.01}, {Vars, 1}}, "F2,1:il | 0 4 3"},
    };
    for (const auto &row : rows) {
        ein::Subscripts sp = ein::parse(row.subscripts.c_str(), row.ops.size());
        for (const auto &in : sp.inputs)
            for (char c : in)
                sp.extent[static_cast<unsigned char>(c)] = row.extent + 1;
        std::vector<ein::Estimate> es;
        for (size_t k = 0; k < row.ops.size(); ++k) {
            const std::string &axes = sp.inputs[k];
            const bool distinct = ein::unique_letters(axes).size() == axes.size();
            es.push_back({axes, row.ops[k].first, row.ops[k].second, row.ops[k].first != Ints && distinct});
        }
        EXPECT_EQ(text_of(ein::plan(sp, es)), row.plan) << row.subscripts;
    }
}

// The executor carries out any plan: the planner's and ones made by hand
// (folds in another order, or the integer operands contracted first) give
// the same result, on the energy integer and on the exact one.
TEST_F(Einsum, EveryPlanGivesTheSameResult) {
    struct Row {
        std::string subscripts;
        std::vector<Operand> ops;
        std::vector<std::vector<ein::Step>> plans; // each with the result's slots last
        std::vector<std::vector<size_t>> lasts;
    };
    using O = ein::Step::Op;
    const std::vector<Row> rows = {
        {"ij,jk,kl->il",
         {{Ints, {2, 3}}, {Vars, {3, 4}}, {Ints, {4, 2}}},
         {{{O::Contract, 0, 2, "ijkl"}}, {{O::Fold, 0, 1, "ik"}, {O::Fold, 2, 3, "il"}},
          {{O::Fold, 2, 1, "jl"}, {O::Fold, 0, 3, "il"}}},
         {{3, 1}, {4}, {4}}},
        {"ij,jk,kl->il",
         {{Ints, {2, 3}}, {Exprs, {3, 4}}, {Ints, {4, 2}}},
         {{{O::Contract, 0, 2, "ijkl"}}, {{O::Fold, 0, 1, "ik"}, {O::Fold, 2, 3, "il"}},
          {{O::Fold, 2, 1, "jl"}, {O::Fold, 0, 3, "il"}}},
         {{3, 1}, {4}, {4}}},
        {"ij,jk,kl->il",
         {{Ints, {2, 3}}, {Ints, {3, 4}}, {Ints, {4, 2}}},
         {{{O::Contract, 1, 2, "jl"}, {O::Contract, 0, 3, "il"}},
          {{O::Contract, 0, 2, "ijkl"}, {O::Contract, 3, 1, "il"}}},
         {{4}, {4}}},
    };
    std::mt19937 rng(29);
    const auto vs = vars("ep", 4);
    for (const auto &row : rows) {
        std::vector<A> arrays;
        std::vector<int32_t> kinds;
        bool symbolic = false;
        for (const auto &o : row.ops) {
            kinds.push_back(o.kind);
            symbolic |= o.kind != Ints;
            if (o.kind == Vars)
                arrays.push_back(named_vars("epv", o.shape));
            else if (o.kind == Ints)
                arrays.push_back(ints_of(random_ints(rng, total_of(o.shape), -3, 3), o.shape));
            else
                arrays.push_back(random_exprs(rng, o.shape, vs, Mix::Flat));
        }
        std::vector<const void *> handles;
        for (const auto &a : arrays)
            handles.push_back(a.get());
        ein::Subscripts sp = ein::parse(row.subscripts.c_str(), row.ops.size());
        const std::vector<ein::EinOperand> ops = ein::bind(sp, kinds.data(), handles.data());
        for (const auto &o : ops)
            if (o.exprs)
                o.exprs->group();
        auto make = [&](const ein::Plan &p, bool exact) {
            void *r = exact ? ein::execute_exact(sp, ops, p) : ein::execute(sp, ops, p);
            return symbolic ? exprarr(r) : intarr(r);
        };
        const A want = make(ein::plan(sp, ein::estimates(ops)), false);
        const uint64_t n = 4;
        for (size_t k = 0; k < row.plans.size(); ++k)
            for (bool exact : {false, true}) {
                const A got = make(ein::Plan{row.plans[k], row.lasts[k]}, exact);
                for (uint64_t i = 0; i < n; ++i) {
                    if (!symbolic) {
                        EXPECT_EQ(int_at(got, i), int_at(want, i)) << row.subscripts << " plan " << k;
                        continue;
                    }
                    const H g(zolvo_expr_simplify(elem(got, i))), w(zolvo_expr_simplify(elem(want, i)));
                    EXPECT_TRUE(same_expr(g.obj(), w.obj())) << row.subscripts << " plan " << k << " element " << i;
                }
            }
    }
}

#if ZOLVO_FIXED_WIDTH
TEST_F(Einsum, IntegerResultsNeverWrap) {
    const coeff_t mx = std::numeric_limits<coeff_t>::max();
    const Ext s = {2};
    A a = ints_of({1, 1}, s);
    zolvo_array_int_set(a, 0, In(energy_t(mx)));
    zolvo_array_int_set(a, 1, In(energy_t(mx)));
    const std::vector<int32_t> k = {Ints, Ints};
    const std::vector<const void *> h = {a.get(), a.get()};
    EXPECT_THROW(zolvo_einsum("i,i->", 2, k.data(), h.data(), 0, 0), std::overflow_error);
    A v = named_vars("ew", s);
    const std::vector<int32_t> k2 = {Ints, Ints, Vars};
    const std::vector<const void *> h2 = {a.get(), a.get(), v.get()};
    EXPECT_THROW(zolvo_einsum("i,i,i->i", 3, k2.data(), h2.data(), 1, 1), std::overflow_error);
}
#endif

} // namespace

// Elements with items (comparisons, declared sets, abs terms) are summed and
// scaled by the scalar engine: a sum of elements scaled by integers keeps
// every item, as vector_sum does; a product with a variable does what the
// scalar product does, here the refusal of a declared set.
TEST_F(Einsum, ElementsWithItemsAreSummedByTheScalarEngine) {
    const auto vs = vars("eit", 3);
    H pair = var(vs[0]);
    zolvo_expr_iadd_var(pair, vs[1]);
    H shifted(zolvo_expr_create_add_var_int(vs[2], In(-1)));
    const std::vector<H> items = {comparison_of(pair, 0, 1), H(zolvo_cons_between(pair, In(1), In(1))),
                                  H(zolvo_abs_term(shifted, 1)), term(2, {vs[2]}, 1)};
    const Ext s = {2, 2};
    std::vector<const void *> handles;
    for (const H &e : items)
        handles.push_back(e.get());
    A grid = exprarr(zolvo_array_expr_create_data(handles.data(), s.data(), s.size()));
    const std::vector<int32_t> one = {Exprs};
    const std::vector<const void *> alone = {grid.get()};
    A rows = exprarr(zolvo_einsum("ij->i", 1, one.data(), alone.data(), 1, 1));
    A summed = exprarr(zolvo_array_expr_vector_sum(grid, 1));
    EXPECT_TRUE(same_elements(rows, {elem(summed, 0), elem(summed, 1)}));

    A weights = ints_of({2, 3}, {2});
    const std::vector<int32_t> two = {Exprs, Ints};
    const std::vector<const void *> scaled = {grid.get(), weights.get()};
    A got = exprarr(zolvo_einsum("ij,j->i", 2, two.data(), scaled.data(), 1, 1));
    for (uint64_t i = 0; i < 2; ++i) {
        H want(zolvo_expr_mul_expr(items[2 * i], H(num(2))));
        zolvo_expr_iadd_expr(want, H(zolvo_expr_mul_expr(items[2 * i + 1], H(num(3)))));
        H sum = num(0);
        zolvo_expr_iadd_expr(sum, want);
        EXPECT_TRUE(same_expr(elem(got, i).obj(), sum.obj())) << "row " << i;
        EXPECT_EQ(zolvo_cons_item_count(elem(got, i)), 2u);
    }

    A v = named_vars("eiv", {2});
    const std::vector<int32_t> with_vars = {Exprs, Vars};
    const std::vector<const void *> product = {grid.get(), v.get()};
    EXPECT_THROW(zolvo_einsum("ij,j->i", 2, with_vars.data(), product.data(), 1, 1), std::runtime_error);
}
