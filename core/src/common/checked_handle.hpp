// Checked handles: every object the library hands out as a `void *`
// (expressions, arrays, models, solutions, solvers, search results,
// integer-linear forms) carries a tag word naming its kind, so that a null,
// foreign or already released pointer is refused with a message instead of
// being used.  The functions below are the only tag tests.
//
// A handle class H derives from Tagged and states
//   static constexpr uint32_t kMagic;          // its tag (four letters)
//   static constexpr const char *kNullText;    // message tail for null
//   static constexpr const char *kWrongText;   // message tail for any other tag
// A kind whose tag varies per object (the solver handles) passes the wanted
// tag explicitly.  The tag is cleared on destruction.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zolvo::core {

struct Tagged {
    uint32_t magic;
    explicit Tagged(uint32_t tag) noexcept : magic(tag) {}
    Tagged(const Tagged &o) noexcept = default;
    Tagged &operator=(const Tagged &) noexcept { return *this; } // the tag never changes
    ~Tagged() { magic = 0; }
};

// The handle behind `p`, or std::invalid_argument naming `fn`.
template <class H> H &checked_handle(const void *p, const char *fn, uint32_t want = H::kMagic) {
    auto *h = static_cast<H *>(const_cast<void *>(p));
    if (h == nullptr)
        throw std::invalid_argument(std::string(fn) + H::kNullText);
    if (h->magic != want)
        throw std::invalid_argument(std::string(fn) + H::kWrongText);
    return *h;
}

// The handle behind `p` when it is one of this kind, else null.
template <class H> H *tagged_or_null(void *p, uint32_t want = H::kMagic) noexcept {
    auto *h = static_cast<H *>(p);
    return h != nullptr && h->magic == want ? h : nullptr;
}

// Deletes the handle behind `p` when it is one of this kind; null or any
// other pointer is left alone (release functions never throw).
template <class H> void release_checked(void *p, uint32_t want = H::kMagic) noexcept {
    delete tagged_or_null<H>(p, want);
}

} // namespace zolvo::core
