// VarArray, the variable list of a term, in the build this program is
// compiled for: MAXDEG inline slots in the bounded builds, two slots and a
// terminated heap block in the unbounded ones.  (Memory errors in the block
// handling show up when the tree is configured with ZOLVO_SANITIZE=ON (make test-sanitize).)
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core_access/handles.hpp"

using zolvo::kEmptySlot;
using zolvo::Term;
using zolvo::VarArray;
using Ids = std::vector<uint32_t>;

namespace {

constexpr uint32_t kNeg = zolvo::kNegBit;

VarArray list_of(const Ids &ids) {
    VarArray list;
    for (uint32_t v : ids)
        list.push(v);
    return list;
}

Ids iota(uint32_t from, uint32_t count) {
    Ids out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(from + i);
    return out;
}

TEST(VarArray, DefaultIsEmpty) {
    VarArray list;
    EXPECT_EQ(list.degree(), 0u);
    EXPECT_TRUE(list.flat().empty());
    EXPECT_EQ(list.slots[0], kEmptySlot);
    EXPECT_EQ(list.slots[1], kEmptySlot);
    EXPECT_EQ(list.further(), nullptr);
}

// Literals keep their raw words (negation bit included), their order, and
// repeats: x * x holds x twice.
TEST(VarArray, PushKeepsOrderRepeatsAndNegation) {
    const std::vector<Ids> cases = {{5}, {5, 5}, {3 | kNeg, 0}, {0, 0x7FFFFFFEu}};
    for (const Ids &ids : cases) {
        VarArray list = list_of(ids);
        EXPECT_EQ(list.flat(), ids);
        EXPECT_EQ(list.degree(), ids.size());
        Term t;
        t.vars = list;
        EXPECT_EQ(t.vars_flat(), ids);
        EXPECT_EQ(t.degree(), ids.size());
    }
}

#if ZOLVO_MAXDEG != 0

constexpr unsigned kCap = ZOLVO_MAXDEG;
const std::string kPushMessage =
    "VarArray: degree exceeds MAXDEG capacity (" + std::to_string(kCap) + ")";

TEST(VarArrayBounded, CapacityIsTheBuildsMaxdeg) {
    EXPECT_EQ(VarArray::kCapacity, kCap);
    EXPECT_EQ(sizeof(VarArray), kCap * sizeof(uint32_t));
}

TEST(VarArrayBounded, PushBeyondCapacityFailsAndLeavesTheListAlone) {
    VarArray list = list_of(iota(1, kCap));
    EXPECT_EQ(list.degree(), kCap);
    try {
        list.push(99);
        FAIL() << "a full list took another literal";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(e.what(), kPushMessage);
    }
    EXPECT_EQ(list.flat(), iota(1, kCap));
}

struct AppendCase {
    Ids left, right;
};

TEST(VarArrayBounded, AppendWithinCapacityConcatenates) {
    std::vector<AppendCase> cases;
    for (unsigned l = 0; l <= kCap; ++l)
        for (unsigned r = 0; l + r <= kCap; ++r)
            cases.push_back({iota(10, l), iota(20, r)});
    for (const auto &c : cases) {
        VarArray a = list_of(c.left);
        a.append(list_of(c.right));
        Ids expected = c.left;
        expected.insert(expected.end(), c.right.begin(), c.right.end());
        EXPECT_EQ(a.flat(), expected) << c.left.size() << "+" << c.right.size();
    }
}

TEST(VarArrayBounded, AppendBeyondCapacityFailsBeforeWriting) {
    std::vector<AppendCase> cases;
    for (unsigned l = 0; l <= kCap; ++l)
        for (unsigned r = 0; r <= kCap; ++r)
            if (l + r > kCap)
                cases.push_back({iota(10, l), iota(20, r)});
    ASSERT_FALSE(cases.empty());
    for (const auto &c : cases) {
        VarArray a = list_of(c.left);
        try {
            a.append(list_of(c.right));
            FAIL() << "append over capacity accepted";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "VarArray::append: degree exceeds MAXDEG capacity");
        }
        EXPECT_EQ(a.flat(), c.left) << "a partial term was produced";
    }
}

// The core takes the slots after the first two from further(): in the
// four-slot build, slot 2 (with slot 3 after it) once a third literal is held.
TEST(VarArrayBounded, FurtherSlots) {
    for (unsigned n = 0; n <= kCap; ++n) {
        VarArray list = list_of(iota(1, n));
        if (kCap > 2 && n >= 3) {
            ASSERT_EQ(list.further(), &list.slots[2]);
            EXPECT_EQ(list.further()[0], 3u);
            EXPECT_EQ(list.further()[1], n == 4 ? 4u : kEmptySlot);
        } else {
            EXPECT_EQ(list.further(), nullptr) << n;
        }
    }
}

TEST(VarArrayBounded, ClearEmptiesEverySlot) {
    VarArray list = list_of(iota(1, kCap));
    list.clear();
    EXPECT_EQ(list.degree(), 0u);
    for (uint32_t s : list.slots)
        EXPECT_EQ(s, kEmptySlot);
}

#else // unbounded builds

// The block after the two inline slots, up to and including its terminator.
Ids block_of(const VarArray &list) {
    Ids out;
    if (list.more == nullptr)
        return out;
    for (const uint32_t *p = list.more;; ++p) {
        out.push_back(*p);
        if (*p == kEmptySlot)
            break;
    }
    return out;
}

TEST(VarArrayUnbounded, TwoInlineSlotsThenATerminatedBlock) {
    for (uint32_t n = 0; n <= 12; ++n) {
        const VarArray list = list_of(iota(100, n));
        EXPECT_EQ(list.degree(), n);
        EXPECT_EQ(list.flat(), iota(100, n));
        if (n <= 2) {
            EXPECT_EQ(list.more, nullptr) << "degree " << n << " allocated a block";
            EXPECT_EQ(list.further(), nullptr);
        } else {
            Ids expected = iota(102, n - 2);
            expected.push_back(kEmptySlot);
            EXPECT_EQ(block_of(list), expected);
            EXPECT_EQ(list.further(), list.more);
        }
    }
}

// A block whose first entry is the terminator has room for two entries and
// takes the next literal without being reallocated.
TEST(VarArrayUnbounded, PushIntoAnEmptyBlock) {
    VarArray list = list_of({1, 2});
    list.more = static_cast<uint32_t *>(std::malloc(2 * sizeof(uint32_t)));
    list.more[0] = kEmptySlot;
    EXPECT_EQ(list.degree(), 2u);
    const uint32_t *block = list.more;
    list.push(3);
    EXPECT_EQ(list.more, block);
    EXPECT_EQ(block_of(list), (Ids{3, kEmptySlot}));
    list.push(4);
    EXPECT_EQ(list.flat(), (Ids{1, 2, 3, 4}));
}

TEST(VarArrayUnbounded, CopyDuplicatesTheBlock) {
    const VarArray original = list_of(iota(1, 7));
    VarArray copy(original);
    ASSERT_NE(copy.more, nullptr);
    EXPECT_NE(copy.more, original.more);
    EXPECT_EQ(copy.flat(), original.flat());

    copy.push(50);
    copy.more[0] = 77;
    EXPECT_EQ(original.flat(), iota(1, 7)) << "copy shares storage with the original";
    EXPECT_EQ(copy.flat(), (Ids{1, 2, 77, 4, 5, 6, 7, 50}));
}

TEST(VarArrayUnbounded, CopyOfAnEmptyBlockHasNoBlock) {
    VarArray list = list_of({1, 2});
    list.more = static_cast<uint32_t *>(std::malloc(2 * sizeof(uint32_t)));
    list.more[0] = kEmptySlot;
    const VarArray copy(list);
    EXPECT_EQ(copy.more, nullptr);
    EXPECT_EQ(copy.flat(), (Ids{1, 2}));
}

TEST(VarArrayUnbounded, CopyAssignmentReplacesAndIsIndependent) {
    const std::vector<std::pair<uint32_t, uint32_t>> sizes = {{0, 5}, {5, 0}, {3, 9}, {9, 3}, {2, 2}};
    for (auto [from, to] : sizes) {
        const VarArray source = list_of(iota(1, from));
        VarArray target = list_of(iota(50, to));
        target = source;
        EXPECT_EQ(target.flat(), iota(1, from));
        if (target.more != nullptr) {
            EXPECT_NE(target.more, source.more);
        }
        target.push(99);
        EXPECT_EQ(source.flat(), iota(1, from));
    }
    VarArray self = list_of(iota(1, 5));
    VarArray &alias = self;
    self = alias;
    EXPECT_EQ(self.flat(), iota(1, 5));
}

TEST(VarArrayUnbounded, MoveTakesSlotsAndBlock) {
    VarArray source = list_of(iota(1, 6));
    const uint32_t *block = source.more;
    VarArray target(std::move(source));
    EXPECT_EQ(target.more, block);
    EXPECT_EQ(target.flat(), iota(1, 6));
    EXPECT_EQ(source.more, nullptr);
    EXPECT_EQ(source.degree(), 0u);
    EXPECT_EQ(source.slots[0], kEmptySlot);
    EXPECT_EQ(source.slots[1], kEmptySlot);

    // A moved-from list is usable again.
    source.push(7);
    source.push(8);
    source.push(9);
    EXPECT_EQ(source.flat(), (Ids{7, 8, 9}));

    VarArray assigned = list_of(iota(40, 4));
    assigned = std::move(target);
    EXPECT_EQ(assigned.flat(), iota(1, 6));
    EXPECT_EQ(target.more, nullptr);
    EXPECT_EQ(target.degree(), 0u);
}

// Append (the product of two terms): the left literals then the right ones,
// whatever mix of inline slots and blocks either side has.
TEST(VarArrayUnbounded, AppendConcatenatesAnySizes) {
    for (uint32_t l = 0; l <= 6; ++l) {
        for (uint32_t r = 0; r <= 6; ++r) {
            VarArray a = list_of(iota(10, l));
            const VarArray b = list_of(iota(30, r));
            a.append(b);
            Ids expected = iota(10, l);
            const Ids right = iota(30, r);
            expected.insert(expected.end(), right.begin(), right.end());
            EXPECT_EQ(a.flat(), expected) << l << "+" << r;
            EXPECT_EQ(a.degree(), l + r);
            EXPECT_EQ(b.flat(), right);
            if (l + r <= 2) {
                EXPECT_EQ(a.more, nullptr);
            }
            // The result keeps taking literals.
            a.push(99);
            expected.push_back(99);
            EXPECT_EQ(a.flat(), expected);
        }
    }
}

TEST(VarArrayUnbounded, AppendToItself) {
    for (uint32_t n : {1u, 2u, 3u, 5u}) {
        VarArray a = list_of(iota(1, n));
        a.append(a);
        Ids expected = iota(1, n);
        const Ids again = iota(1, n);
        expected.insert(expected.end(), again.begin(), again.end());
        EXPECT_EQ(a.flat(), expected);
    }
}

TEST(VarArrayUnbounded, AppendToAnEmptyBlock) {
    VarArray a = list_of({1, 2});
    a.more = static_cast<uint32_t *>(std::malloc(2 * sizeof(uint32_t)));
    a.more[0] = kEmptySlot;
    a.append(list_of({3, 4, 5}));
    EXPECT_EQ(a.flat(), (Ids{1, 2, 3, 4, 5}));
    EXPECT_EQ(block_of(a), (Ids{3, 4, 5, kEmptySlot}));
}

TEST(VarArrayUnbounded, ClearReleasesTheBlock) {
    VarArray list = list_of(iota(1, 5));
    list.clear();
    EXPECT_EQ(list.more, nullptr);
    EXPECT_EQ(list.degree(), 0u);
    list.push(4);
    EXPECT_EQ(list.flat(), (Ids{4}));
}

TEST(TermUnbounded, CopiesAreIndependentTerms) {
    Term t;
    t.coeff = 3;
    for (uint32_t v : iota(1, 10))
        t.vars.push(v);
    Term copy = t;
    copy.vars.push(11);
    EXPECT_EQ(t.vars_flat(), iota(1, 10));
    EXPECT_EQ(copy.vars_flat(), iota(1, 11));

    Term moved = std::move(copy);
    EXPECT_EQ(moved.vars_flat(), iota(1, 11));
    EXPECT_EQ(copy.degree(), 0u);
}

#endif

} // namespace
