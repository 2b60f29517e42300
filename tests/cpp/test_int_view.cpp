// Integer-array views borrow their parent's core array: whatever fails while
// a view is made, the parent's array stays alive.  Allocation failures are
// injected by this program's own operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "core_access/array_records.hpp"
#include "fake_core_client.hpp"

namespace {

// Allocations left before the injected failure; negative: never fail.
int allocations_before_failure = -1;

} // namespace

void *operator new(std::size_t size) {
    if (allocations_before_failure >= 0 && allocations_before_failure-- == 0)
        throw std::bad_alloc();
    if (void *p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(IntArrView, AllocationFailureLeavesTheParentAlive) {
    fake::take_log();
    const int64_t live_before = fake::live();
    {
        zolvo::NbIntArr parent;
        parent.handle = fake::make('i');
        parent.shape.assign(4, 1);
        for (int failing = 0; failing < 2; ++failing) {
            allocations_before_failure = failing;
            try {
                const zolvo::NbIntArr view =
                    zolvo::nb_intarr_view(parent, 0, parent.shape.begin() + 1, parent.shape.end());
                allocations_before_failure = -1;
                EXPECT_EQ(view.handle, parent.handle);
                EXPECT_TRUE(view.borrowed);
                EXPECT_EQ(view.shape, std::vector<uint64_t>(3, 1));
            } catch (const std::bad_alloc &) {
                allocations_before_failure = -1;
            }
            EXPECT_NE(fake::name(parent.handle), "dead") << "a failed view released its parent";
            EXPECT_EQ(fake::take_log(), "");
        }
    }
    EXPECT_EQ(fake::take_log().rfind("array_int_destroy(i", 0), 0u);
    EXPECT_EQ(fake::live(), live_before);
}

} // namespace
