// KeyValueVector: the null-ended text pair list handed to the core's searches.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core_access/params.hpp"

using zolvo::KeyValueVector;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads the list the way the core does: pair by pair up to the null pair.
Pairs read_as_core(const KeyValueVector &list) {
    Pairs out;
    const zolvo_kv_pair_t *p = list.data();
    for (; p->key != nullptr; ++p)
        out.emplace_back(p->key, p->value);
    EXPECT_EQ(p->value, nullptr);
    return out;
}

// Every invariant that holds after any operation on a list with an array.
void expect_well_formed(const KeyValueVector &list) {
    ASSERT_NE(list.items, nullptr);
    EXPECT_LT(list.count, list.capacity);
    EXPECT_EQ(list.items[list.count].key, nullptr);
    EXPECT_EQ(list.items[list.count].value, nullptr);
    EXPECT_EQ(read_as_core(list).size(), list.count);
}

TEST(KeyValueVector, NewListIsEmptyWithRoomForFour) {
    KeyValueVector list;
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 4u);
    ASSERT_NE(list.data(), nullptr);
    EXPECT_EQ(list.data()[0].key, nullptr);
    EXPECT_EQ(list.data()[0].value, nullptr);
}

struct SetCase {
    const char *name;
    Pairs sets;       // applied in order
    Pairs expected;   // what the core reads afterwards
    uint64_t capacity;
};

class KeyValueVectorSet : public testing::TestWithParam<SetCase> {};

TEST_P(KeyValueVectorSet, KeepsOrderUniqueKeysAndTerminator) {
    const SetCase &c = GetParam();
    KeyValueVector list;
    for (const auto &[key, value] : c.sets) {
        list.set(key.c_str(), value.c_str());
        expect_well_formed(list);
    }
    EXPECT_EQ(read_as_core(list), c.expected);
    EXPECT_EQ(list.capacity, c.capacity);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyValueVectorSet,
    testing::Values(
        SetCase{"one", {{"seed", "1"}}, {{"seed", "1"}}, 4},
        SetCase{"same_key_twice_keeps_first_position",
                {{"a", "1"}, {"b", "2"}, {"a", "3"}},
                {{"a", "3"}, {"b", "2"}},
                4},
        SetCase{"three_fit_in_four", {{"a", "1"}, {"b", "2"}, {"c", "3"}},
                {{"a", "1"}, {"b", "2"}, {"c", "3"}}, 4},
        SetCase{"fourth_pair_grows_to_eight",
                {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}},
                {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}},
                8},
        SetCase{"replacing_does_not_grow",
                {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"c", "x"}, {"a", "y"}},
                {{"a", "y"}, {"b", "2"}, {"c", "x"}},
                4},
        SetCase{"eighth_pair_grows_to_sixteen",
                {{"k1", "1"}, {"k2", "2"}, {"k3", "3"}, {"k4", "4"},
                 {"k5", "5"}, {"k6", "6"}, {"k7", "7"}, {"k8", "8"}},
                {{"k1", "1"}, {"k2", "2"}, {"k3", "3"}, {"k4", "4"},
                 {"k5", "5"}, {"k6", "6"}, {"k7", "7"}, {"k8", "8"}},
                16},
        // Keys are compared byte by byte: a prefix or another case is another key.
        SetCase{"keys_compare_exactly", {{"time", "1"}, {"time_limit", "2"}, {"Time", "3"}},
                {{"time", "1"}, {"time_limit", "2"}, {"Time", "3"}}, 4},
        SetCase{"empty_texts", {{"", ""}, {"k", ""}, {"", "v"}}, {{"", "v"}, {"k", ""}}, 4}),
    [](const testing::TestParamInfo<SetCase> &info) { return info.param.name; });

TEST(KeyValueVector, CopiesTheTexts) {
    KeyValueVector list;
    std::string key = "key", value = "value";
    list.set(key.c_str(), value.c_str());
    key[0] = 'X';
    value[0] = 'X';
    EXPECT_EQ(read_as_core(list), (Pairs{{"key", "value"}}));
    EXPECT_NE(list.items[0].key, key.c_str());
}

TEST(KeyValueVector, MoveLeavesSourceWithoutArray) {
    KeyValueVector source;
    source.set("a", "1");
    source.set("b", "2");
    const zolvo_kv_pair_t *array = source.items;

    KeyValueVector target(std::move(source));
    EXPECT_EQ(target.items, array);
    EXPECT_EQ(target.count, 2u);
    EXPECT_EQ(target.capacity, 4u);
    EXPECT_EQ(source.items, nullptr);
    EXPECT_EQ(source.count, 0u);
    EXPECT_EQ(source.capacity, 0u);

    KeyValueVector assigned;
    assigned.set("old", "x");
    assigned = std::move(target);
    EXPECT_EQ(read_as_core(assigned), (Pairs{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(target.items, nullptr);
    EXPECT_EQ(target.capacity, 0u);
}

// A moved-from list has capacity 0 and no array; setting on it again must
// start a fresh array instead of writing through a null pointer.
TEST(KeyValueVector, MovedFromListGrowsAgainFromNothing) {
    KeyValueVector source;
    source.set("a", "1");
    KeyValueVector target(std::move(source));

    for (int i = 0; i < 9; ++i) {
        std::string key = "k";
        key += std::to_string(i);
        source.set(key.c_str(), "v");
        expect_well_formed(source);
    }
    EXPECT_EQ(source.count, 9u);
    EXPECT_EQ(source.capacity, 16u);
    EXPECT_EQ(read_as_core(target), (Pairs{{"a", "1"}}));
}

TEST(KeyValueVector, ClearAllLeavesMovedFromStateAndIsRepeatable) {
    KeyValueVector list;
    list.set("a", "1");
    list.clear_all();
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 0u);
    list.clear_all();
    list.set("b", "2");
    EXPECT_EQ(read_as_core(list), (Pairs{{"b", "2"}}));
}

TEST(KeyValueVector, SelfMoveAssignmentKeepsTheList) {
    KeyValueVector list;
    list.set("a", "1");
    KeyValueVector &alias = list;
    list = std::move(alias);
    EXPECT_EQ(read_as_core(list), (Pairs{{"a", "1"}}));
}

} // namespace
