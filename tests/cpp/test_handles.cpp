// The owning handle classes and the shared operators, against the recording
// stand-in core: which core calls each operation makes, with which
// arguments, and that every temporary handle is released on every path.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core_access/handles.hpp"
#include "fake_core_client.hpp"

using zolvo::Expr;
using zolvo::Model;
using zolvo::Sol;
using zolvo::SolverSol;
using zolvo::Term;
using zolvo::Var;

namespace {

class Handles : public testing::Test {
protected:
    void SetUp() override {
        fake::take_log();
        live_before = fake::live();
    }
    void TearDown() override { EXPECT_EQ(fake::live(), live_before) << "core handles leaked"; }

    // A new handle adopted by an owning object, with the log cleared.
    template <class T> T adopt(char kind) {
        T object(fake::make(kind));
        fake::take_log();
        return object;
    }

    int64_t live_before = 0;
};

// Integer literals in the log are the build's decimal text.
#if ZOLVO_INT_ABI_BIGINT
const zolvo::energy_t kBig = zolvo::energy_t(1) << 100;
const std::string kBigText = "1267650600228229401496703205376";
const std::string kEnergyText = "-1267650600228229401496703205383";
#elif ZOLVO_ENERGY_BITS == 128
const zolvo::energy_t kBig = zolvo::energy_t(1) << 100;
const std::string kBigText = "1267650600228229401496703205376";
const std::string kEnergyText = "-170141183460469231731687303715884105721";
#else
const zolvo::energy_t kBig = INT32_MAX;
const std::string kBigText = "2147483647";
const std::string kEnergyText = "-2147483641";
#endif

// ---- copy, move and destroy ------------------------------------------------

TEST_F(Handles, NullHandlesAreCopiedAndDestroyedWithoutCoreCalls) {
    {
        Expr e;
        Expr copy(e);
        Model m;
        Model model_copy(m);
        Sol s;
        Sol sol_copy(s);
        EXPECT_EQ(copy.handle, nullptr);
        EXPECT_EQ(model_copy.handle, nullptr);
        EXPECT_EQ(sol_copy.handle, nullptr);
        sol_copy = s;
        EXPECT_EQ(sol_copy.handle, nullptr);
    }
    EXPECT_EQ(fake::take_log(), "");
}

TEST_F(Handles, ExprCopyClonesMoveTakesDestroyReleases) {
    {
        Expr a = adopt<Expr>('e');
        const std::string a_name = fake::name(a.handle);
        Expr b(a);
        const std::string b_name = fake::name(b.handle);
        EXPECT_EQ(fake::take_log(), "clone(" + a_name + ")=" + b_name);

        Expr c(std::move(a));
        EXPECT_EQ(a.handle, nullptr);
        EXPECT_EQ(fake::name(c.handle), a_name);
        Expr d(a); // copy of a moved-from value: null, no call
        EXPECT_EQ(d.handle, nullptr);
        EXPECT_EQ(fake::take_log(), "");

        c = b; // the old value of c is released, c holds a clone of b
        const std::string c_name = fake::name(c.handle);
        EXPECT_EQ(fake::take_log(), "clone(" + b_name + ")=" + c_name + " destroy(" + a_name + ")");
    }
    // b and c are released, nothing else.
    const std::string log = fake::take_log();
    EXPECT_EQ(log.rfind("destroy(", 0), 0u) << log;
    EXPECT_EQ(log.find("destroy(", log.find(' ')), log.find(' ') + 1) << log;
    EXPECT_EQ(log.find(' ', log.find(' ') + 1), std::string::npos) << log;
}

TEST_F(Handles, ModelAndSolFollowTheSameRules) {
    {
        Model m = adopt<Model>('m');
        Model m2(m);
        Model m3(std::move(m));
        Model m4(m);
        EXPECT_EQ(m4.handle, nullptr);
        Sol s = adopt<Sol>('s');
        fake::take_log();
        Sol s2(s);
        Sol s3(std::move(s));
        Sol s4(s);
        EXPECT_EQ(s4.handle, nullptr);
        const std::string log = fake::take_log();
        EXPECT_EQ(log, "sol_clone(" + fake::name(s3.handle) + ")=" + fake::name(s2.handle));
    }
    const std::string log = fake::take_log();
    EXPECT_NE(log.find("model_destroy("), std::string::npos);
    EXPECT_NE(log.find("sol_destroy("), std::string::npos);
}

// Run information first, then the further solutions in order, then the best.
TEST_F(Handles, SolverSolReleasesFurtherSolutionsInOrderThenTheBest) {
    std::string best, first, second;
    {
        SolverSol result;
        result.handle = fake::make('s');
        result.sols.emplace_back(fake::make('s'));
        result.sols.emplace_back(fake::make('s'));
        result.sols.emplace_back(); // an empty solution releases nothing
        result.info.set("time", "1");
        best = fake::name(result.handle);
        first = fake::name(result.sols[0].handle);
        second = fake::name(result.sols[1].handle);
        fake::take_log();
    }
    EXPECT_EQ(fake::take_log(),
              "sol_destroy(" + first + ") sol_destroy(" + second + ") sol_destroy(" + best + ")");
}

TEST_F(Handles, MovedFromSolverSolReleasesNothing) {
    std::string best;
    {
        SolverSol source;
        source.handle = fake::make('s');
        source.sols.emplace_back(fake::make('s'));
        source.info.set("k", "v");
        best = fake::name(source.handle);
        fake::take_log();
        {
            SolverSol target(std::move(source));
            EXPECT_EQ(source.handle, nullptr);
            EXPECT_TRUE(source.sols.empty());
            EXPECT_EQ(source.info.items, nullptr);
            EXPECT_EQ(source.info.count, 0u);
            EXPECT_EQ(source.info.capacity, 0u);
            EXPECT_EQ(target.info.count, 1u);
        }
        EXPECT_NE(fake::take_log().find("sol_destroy(" + best + ")"), std::string::npos);
    }
    EXPECT_EQ(fake::take_log(), "");
}

// ---- construction from values ---------------------------------------------

TEST_F(Handles, ExprFromIntegerAndVariable) {
    Expr k(kBig);
    Expr v(Var{7 | zolvo::kNegBit});
    EXPECT_EQ(fake::take_log(), "create_int(" + kBigText + ")=" + fake::name(k.handle) +
                                    " create_var(2147483655)=" + fake::name(v.handle));
}

Term term_of(long coeff, std::vector<uint32_t> ids) {
    Term t;
    t.coeff = coeff;
    for (uint32_t v : ids)
        t.vars.push(v);
    return t;
}

TEST_F(Handles, ExprFromTermByReferencePassesTheIdList) {
    const Term constant = term_of(-4, {});
    const Term pair = term_of(3, {5, 5});
    Expr a(constant);
    Expr b(pair);
    EXPECT_EQ(fake::take_log(), "raw_term(-4,null,0,0)=" + fake::name(a.handle) +
                                    " raw_term(3,[5,5],2,0)=" + fake::name(b.handle));
    EXPECT_EQ(pair.vars_flat(), (std::vector<uint32_t>{5, 5}));
}

// Building from a moved term takes its literals (the term is left without
// variables, its coefficient unchanged) and hands over the first two slots
// by value and the further ones as a list.
TEST_F(Handles, ExprFromMovedTermTakesTheLiterals) {
    struct Case {
        std::vector<uint32_t> ids;
        std::string call;
    };
    std::vector<Case> cases = {{{}, "move_term(9,-,-,null,0)"},
                               {{1}, "move_term(9,1,-,null,0)"},
                               {{1, 2}, "move_term(9,1,2,null,0)"}};
    if (ZOLVO_MAXDEG == 0 || ZOLVO_MAXDEG >= 4) {
        cases.push_back({{1, 2, 3}, "move_term(9,1,2,[3],0)"});
        cases.push_back({{1, 2, 3, 4}, "move_term(9,1,2,[3,4],0)"});
    }
    if (ZOLVO_MAXDEG == 0)
        cases.push_back({{1, 2, 3, 4, 5, 6, 7}, "move_term(9,1,2,[3,4,5,6,7],0)"});
    for (const Case &c : cases) {
        Term t = term_of(9, c.ids);
        fake::take_log();
        Expr e(std::move(t));
        EXPECT_EQ(fake::take_log(), c.call + "=" + fake::name(e.handle));
        EXPECT_EQ(t.degree(), 0u);
        EXPECT_TRUE(t.coeff == 9);
#if ZOLVO_MAXDEG == 0
        EXPECT_EQ(t.vars.more, nullptr);
#endif
    }
    fake::take_log();
}

TEST_F(Handles, TermToCoreTerm) {
    struct Case {
        std::vector<uint32_t> ids;
        std::string call;
    };
    std::vector<Case> cases = {{{}, "term(-2,-,-,null)"}, {{4, 4}, "term(-2,4,4,null)"}};
    if (ZOLVO_MAXDEG == 0 || ZOLVO_MAXDEG >= 4)
        cases.push_back({{4, 5, 6, 7}, "term(-2,4,5,[6,7])"});
    for (const Case &c : cases) {
        const Term t = term_of(-2, c.ids);
        fake::take_log();
        void *handle = t.to_impl();
        EXPECT_EQ(fake::take_log(), c.call + "=" + fake::name(handle));
        zolvo::zolvo_expr_destroy(handle);
        EXPECT_EQ(t.vars_flat(), c.ids);
    }
    fake::take_log();
}

TEST_F(Handles, InPlaceTermAndIntegerOperators) {
    Expr e = adopt<Expr>('e');
    const std::string name = fake::name(e.handle);
    Expr *same = &(e += term_of(2, {1, 3}));
    EXPECT_EQ(same, &e);
    same = &(e -= term_of(5, {}));
    EXPECT_EQ(same, &e);
    same = &(e += kBig);
    EXPECT_EQ(same, &e);
    EXPECT_EQ(fake::take_log(), "iadd_term(" + name + ",2,[1,3],2) isub_term(" + name +
                                    ",5,null,0) iadd_int(" + name + "," + kBigText + ")");
}

// ---- operators that create temporaries -------------------------------------

TEST_F(Handles, ProductWithVariableReleasesTheTemporary) {
    Expr e = adopt<Expr>('e');
    const std::string body = fake::name(e.handle);
    Expr product = e * Var{4};
    const std::string log = fake::take_log();
    // create_var(4)=eT mul(body,eT)=eP destroy(eT)
    const std::string temp = log.substr(log.find(")=") + 2, log.find(' ') - log.find(")=") - 2);
    EXPECT_EQ(log, "create_var(4)=" + temp + " mul(" + body + "," + temp + ")=" +
                       fake::name(product.handle) + " destroy(" + temp + ")");
}

TEST_F(Handles, ProductFailureReleasesTheTemporary) {
    Expr e = adopt<Expr>('e');
    fake::fail_next("zolvo_expr_mul_expr");
    EXPECT_THROW(e * Var{4}, std::runtime_error);
    const std::string log = fake::take_log();
    EXPECT_NE(log.find("destroy("), std::string::npos) << log;
}

// lo <= e <= hi: the penalty, the comparison carrying penalty and body, its
// bounds; only the comparison survives.  No check that lo <= hi.
TEST_F(Handles, BetweenBuildsTheComparison) {
    Expr e = adopt<Expr>('e');
    const std::string body = fake::name(e.handle);
    Expr cmp = zolvo::_between(e, 5, 3);
    const std::string name = fake::name(cmp.handle);
    std::string log = fake::take_log();
    const auto at = log.find("between(" + body + ",5,3)=");
    ASSERT_EQ(at, 0u) << log;
    const std::string penalty = log.substr(log.find(")=") + 2, log.find(' ') - log.find(")=") - 2);
    // The penalty is released once, before or after the bounds are stored.
    const std::string released = " destroy(" + penalty + ")";
    const auto d = log.find(released);
    ASSERT_NE(d, std::string::npos) << log;
    log.erase(d, released.size());
    EXPECT_EQ(log, "between(" + body + ",5,3)=" + penalty + " cmp(" + penalty + "," + body +
                       ")=" + name + " bounds(" + name + ",5,3)");
}

TEST_F(Handles, BetweenPassesWideBounds) {
    Expr e = adopt<Expr>('e');
    Expr cmp = zolvo::_between(e, -kBig, kBig);
    const std::string log = fake::take_log();
    EXPECT_NE(log.find(",-" + kBigText + "," + kBigText + ")="), std::string::npos) << log;
    EXPECT_NE(log.find("bounds(" + fake::name(cmp.handle) + ",-" + kBigText + "," + kBigText + ")"),
              std::string::npos)
        << log;
}

class BetweenFailure : public Handles, public testing::WithParamInterface<const char *> {};

TEST_P(BetweenFailure, ReleasesEverythingItCreated) {
    Expr e = adopt<Expr>('e');
    fake::fail_next(GetParam());
    EXPECT_THROW(zolvo::_between(e, 0, 1), std::runtime_error);
    EXPECT_EQ(fake::name(e.handle).substr(0, 1), "e") << "the body was released";
    fake::take_log();
}

INSTANTIATE_TEST_SUITE_P(Steps, BetweenFailure,
                         testing::Values("zolvo_between", "zolvo_exprexprelem_create",
                                         "zolvo_exprexpr_set_bounds"));

TEST_F(Handles, SolEnergyReadsTheStoredValue) {
    Sol s = adopt<Sol>('s');
    EXPECT_EQ(zolvo::int_to_string(s.energy()), kEnergyText);
    EXPECT_EQ(fake::take_log(), "sol_energy(" + fake::name(s.handle) + ")");
}

// Each interface function is resolved once; the handle of the library is
// opened once and kept.
TEST(Loader, HandleIsOpenedOnceAndKept) {
    void *first = zolvo::detail::zolvo_so_handle();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(zolvo::detail::zolvo_so_handle(), first);
}

} // namespace
