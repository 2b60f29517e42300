// Swap families: validation and their encoding into the "swap_families"
// search parameter (the encoding asks the core for model indices and
// variable names, here the recording stand-in core).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core_access/handles.hpp"
#include "core_access/params.hpp"
#include "fake_core_client.hpp"

using zolvo::Params;
using zolvo::SwapFamily;
using zolvo::Var;

namespace {

constexpr uint32_t kNeg = zolvo::kNegBit;

SwapFamily family(std::vector<std::vector<uint32_t>> sets) {
    SwapFamily f;
    for (const auto &set : sets) {
        f.sets.emplace_back();
        for (uint32_t v : set)
            f.sets.back().push_back(Var{v});
    }
    return f;
}

struct ValidateCase {
    const char *name;
    std::vector<std::vector<uint32_t>> sets;
    const char *message; // null: valid
};

class SwapFamilyValidate : public testing::TestWithParam<ValidateCase> {};

TEST_P(SwapFamilyValidate, ChecksInOrder) {
    const ValidateCase &c = GetParam();
    const SwapFamily f = family(c.sets);
    if (c.message == nullptr) {
        EXPECT_NO_THROW(f.validate());
        return;
    }
    try {
        f.validate();
        FAIL() << "accepted an invalid family";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwapFamilyValidate,
    testing::Values(
        ValidateCase{"no_sets", {}, "SwapFamily: needs at least 2 SwapSets"},
        ValidateCase{"one_set", {{1, 2}}, "SwapFamily: needs at least 2 SwapSets"},
        ValidateCase{"two_empty_sets", {{}, {}}, "SwapFamily: empty SwapSet"},
        ValidateCase{"sizes_differ", {{1, 2}, {3}}, "SwapFamily: all SwapSets must have the same size"},
        ValidateCase{"later_set_empty", {{1}, {}}, "SwapFamily: all SwapSets must have the same size"},
        ValidateCase{"negated_literal", {{1, 2}, {3, 4 | kNeg}},
                     "SwapFamily: negated literal (~x) is not allowed in a SwapSet"},
        // The negation check comes first for a variable that also repeats.
        ValidateCase{"negated_and_repeated", {{1, 2}, {3, 1 | kNeg}},
                     "SwapFamily: negated literal (~x) is not allowed in a SwapSet"},
        ValidateCase{"same_variable_in_two_sets", {{1, 2}, {3, 1}},
                     "SwapFamily: a variable appears twice in the same family"},
        ValidateCase{"same_variable_in_one_set", {{1, 1}, {2, 3}},
                     "SwapFamily: a variable appears twice in the same family"},
        // The size check of a set runs before its variables are looked at.
        ValidateCase{"size_before_repeat", {{1, 2}, {1}},
                     "SwapFamily: all SwapSets must have the same size"},
        ValidateCase{"valid_pairs", {{1, 2}, {3, 4}, {5, 6}}, nullptr},
        ValidateCase{"valid_singletons", {{0}, {7}}, nullptr}),
    [](const testing::TestParamInfo<ValidateCase> &info) { return info.param.name; });

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const zolvo::KeyValueVector &list) {
    Pairs out;
    for (uint64_t i = 0; i < list.count; ++i)
        out.emplace_back(list.items[i].key, list.items[i].value);
    return out;
}

class MergeSwapFamilies : public testing::Test {
protected:
    void SetUp() override {
        model = fake::make('m');
        fake::take_log();
    }
    void TearDown() override {
        zolvo::zolvo_model_destroy(model);
        fake::take_log();
    }
    void *model = nullptr;
};

TEST_F(MergeSwapFamilies, WithoutFamiliesReturnsFalseAndTouchesNothing) {
    Params params;
    params.items.set("seed", "3");
    zolvo::KeyValueVector out;
    EXPECT_FALSE(zolvo::_merge_swap_families(params, model, "EasySolver", out));
    EXPECT_EQ(out.count, 0u);
    EXPECT_EQ(fake::take_log(), "");
}

// The stand-in model gives every variable below 1000 the model index + 10.
TEST_F(MergeSwapFamilies, EncodesFamiliesWithModelIndices) {
    Params params;
    params.items.set("a", "1");
    params.items.set("swap_families", "stale");
    params.items.set("b", "2");
    params.swap_families.push_back(family({{0, 1}, {2, 3}}));
    params.swap_families.push_back(family({{4}, {5}, {6}}));
    zolvo::KeyValueVector out;
    ASSERT_TRUE(zolvo::_merge_swap_families(params, model, "EasySolver", out));
    EXPECT_EQ(pairs_of(out), (Pairs{{"a", "1"},
                                    {"swap_families", "2,2:10,11,12,13;1,3:14,15,16"},
                                    {"b", "2"}}));
    EXPECT_EQ(out.items[out.count].key, nullptr);
    // The caller's own list is unchanged.
    EXPECT_EQ(pairs_of(params.items),
              (Pairs{{"a", "1"}, {"swap_families", "stale"}, {"b", "2"}}));
}

TEST_F(MergeSwapFamilies, AppendsTheParameterWhenAbsent) {
    Params params;
    params.swap_families.push_back(family({{7, 8}, {9, 999}}));
    zolvo::KeyValueVector out;
    ASSERT_TRUE(zolvo::_merge_swap_families(params, model, "Ostra3Solver", out));
    EXPECT_EQ(pairs_of(out), (Pairs{{"swap_families", "2,2:17,18,19,1009"}}));
}

struct MergeFailure {
    const char *name;
    std::vector<std::vector<std::vector<uint32_t>>> families;
    const char *who;
    const char *message;
};

class MergeSwapFamiliesFails : public MergeSwapFamilies,
                               public testing::WithParamInterface<MergeFailure> {};

TEST_P(MergeSwapFamiliesFails, ThrowsAndLeavesOutUntouched) {
    const MergeFailure &c = GetParam();
    Params params;
    params.items.set("a", "1");
    for (const auto &f : c.families)
        params.swap_families.push_back(family(f));
    zolvo::KeyValueVector out;
    try {
        zolvo::_merge_swap_families(params, model, c.who, out);
        FAIL() << "no failure";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(out.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeSwapFamiliesFails,
    testing::Values(
        MergeFailure{"variable_not_in_model", {{{1, 2}, {3, 5000}}}, "EasySolver",
                     "EasySolver::search: SwapSet variable x5000 does not appear in the model"},
        // A later invalid family fails even after an earlier one was encoded.
        MergeFailure{"second_family_invalid", {{{1}, {2}}, {{3}}}, "Ostra3Solver",
                     "SwapFamily: needs at least 2 SwapSets"},
        // A variable without a name: the copy of the null text fails.
        MergeFailure{"nameless_variable", {{{1}, {4242}}}, "EasySolver",
                     "basic_string: construction from null is not valid"}),
    [](const testing::TestParamInfo<MergeFailure> &info) { return info.param.name; });

} // namespace
