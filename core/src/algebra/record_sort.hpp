// Stable sorting of term records by a 64-bit key, for simplify().
//
// The records come from a generator that the sort runs three times (key
// range, bucket counts, placement), so they are written once, straight into
// their bucket of the result: no unsorted copy of the input is kept.  Keys
// are first narrowed to the bits in which the records differ (each 32-bit
// half less its smallest value, without low bits that never change), so the
// sort runs over the span of variable indices actually used.  Large inputs
// are placed by their top 11 bits into buckets that fit in cache, and each
// bucket is then sorted on the remaining bits with least-significant-digit
// passes, in a scratch buffer the size of the largest bucket.  Memory: the
// records, plus that scratch.
//
// The result lives in a PageArray: from a megabyte on, anonymous pages of its
// own, which a merge reading it front to back hands back to the system as it
// goes (release_below), so the sorted records and the merged terms written
// from them are never both fully resident.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#define ZOLVO_RECORD_PAGES 1
#endif

namespace zolvo::core {

template <class R> class PageArray {
    static_assert(std::is_trivially_copyable_v<R> && std::is_trivially_destructible_v<R>);

public:
    explicit PageArray(size_t n) : size_(n) {
        if (n == 0)
            return;
#ifdef ZOLVO_RECORD_PAGES
        if (n * sizeof(R) < kMapped) { // a mapping costs more than it saves
            own_.reset(new R[n]);
            data_ = own_.get();
            return;
        }
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        bytes_ = (n * sizeof(R) + page_ - 1) / page_ * page_;
        // Every record is written: the pages are made present in one go.
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
        flags |= MAP_POPULATE;
#endif
        void *p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data_ = static_cast<R *>(p);
#else
        own_.reset(new R[n]);
        data_ = own_.get();
#endif
    }
    PageArray(const PageArray &) = delete;
    PageArray &operator=(const PageArray &) = delete;
    ~PageArray() {
#ifdef ZOLVO_RECORD_PAGES
        if (bytes_ != 0)
            munmap(data_, bytes_);
#endif
    }
    R *data() { return data_; }
    const R *data() const { return data_; }
    size_t size() const { return size_; }
    // Returns the whole pages that hold only records before index i; the
    // records from i on stay valid.
    void release_below(size_t i) {
#ifdef ZOLVO_RECORD_PAGES
        if (bytes_ == 0)
            return;
        const size_t upto = i * sizeof(R) / page_ * page_;
        if (upto <= released_)
            return;
        madvise(reinterpret_cast<char *>(data_) + released_, upto - released_, MADV_DONTNEED);
        released_ = upto;
#else
        (void)i;
#endif
    }

private:
    static constexpr size_t kMapped = size_t(1) << 20;
    R *data_ = nullptr;
    size_t size_ = 0;
    std::unique_ptr<R[]> own_; // small arrays, or no page mapping
#ifdef ZOLVO_RECORD_PAGES
    size_t page_ = 0, bytes_ = 0, released_ = 0; // bytes_ != 0: mapped
#endif
};

// Least-significant-digit radix sort of m records on the low `bits` bits of
// their keys; the result ends in `data` (`scratch` holds m records).  Digits
// of up to 11 bits (8 for small runs, where a large histogram costs more than
// a pass) so that 22 bits take two passes.
template <class R> void lsd_sort(R *data, R *scratch, size_t m, unsigned bits) {
    if (m < 2 || bits == 0)
        return;
    if (m <= 32) {
        for (size_t i = 1; i < m; ++i) {
            R x = data[i];
            size_t j = i;
            for (; j > 0 && data[j - 1].key > x.key; --j)
                data[j] = data[j - 1];
            data[j] = x;
        }
        return;
    }
    const unsigned maxd = m >= 4096 ? 11 : 8;
    const unsigned passes = (bits + maxd - 1) / maxd;
    const unsigned d = (bits + passes - 1) / passes;
    const size_t buckets = size_t(1) << d;
    const uint64_t mask = buckets - 1;
    std::vector<size_t> cnt(buckets * passes, 0);
    for (size_t i = 0; i < m; ++i)
        for (unsigned s = 0; s < passes; ++s)
            ++cnt[s * buckets + ((data[i].key >> (s * d)) & mask)];
    R *src = data, *dst = scratch;
    for (unsigned s = 0; s < passes; ++s) {
        size_t *c = &cnt[s * buckets], sum = 0;
        for (size_t b = 0; b < buckets; ++b) {
            const size_t k = c[b];
            c[b] = sum;
            sum += k;
        }
        const unsigned sh = s * d;
        for (size_t i = 0; i < m; ++i)
            dst[c[(src[i].key >> sh) & mask]++] = src[i];
        std::swap(src, dst);
    }
    if (src != data)
        std::copy(src, src + m, data);
}

// The narrowing of keys described above, found from every key.
class KeyNarrowing {
public:
    void see(uint64_t k) {
        const uint32_t h = static_cast<uint32_t>(k >> 32), l = static_cast<uint32_t>(k);
        hmin_ = std::min(hmin_, h);
        hmax_ = std::max(hmax_, h);
        lmin_ = std::min(lmin_, l);
        lmax_ = std::max(lmax_, l);
        hor_ |= h;
        hand_ &= h;
        lor_ |= l;
        land_ &= l;
    }
    // Fixes the narrowing; returns the number of key bits left.
    unsigned finish() {
        htz_ = (hor_ ^ hand_) ? static_cast<unsigned>(__builtin_ctz(hor_ ^ hand_)) : 0;
        ltz_ = (lor_ ^ land_) ? static_cast<unsigned>(__builtin_ctz(lor_ ^ land_)) : 0;
        const unsigned hbits = static_cast<unsigned>(std::bit_width((hmax_ - hmin_) >> htz_));
        lbits_ = static_cast<unsigned>(std::bit_width((lmax_ - lmin_) >> ltz_));
        lmask_ = lbits_ ? (~uint64_t(0) >> (64 - lbits_)) : 0;
        return hbits + lbits_;
    }
    uint64_t narrow(uint64_t k) const {
        return (uint64_t((static_cast<uint32_t>(k >> 32) - hmin_) >> htz_) << lbits_) |
               uint64_t((static_cast<uint32_t>(k) - lmin_) >> ltz_);
    }
    uint64_t widen(uint64_t c) const {
        const uint32_t h = hmin_ + (static_cast<uint32_t>(c >> lbits_) << htz_);
        const uint32_t l = lmin_ + (static_cast<uint32_t>(c & lmask_) << ltz_);
        return (uint64_t(h) << 32) | l;
    }

private:
    uint32_t hmin_ = ~0u, hmax_ = 0, lmin_ = ~0u, lmax_ = 0, hor_ = 0, hand_ = ~0u, lor_ = 0, land_ = ~0u;
    unsigned htz_ = 0, ltz_ = 0, lbits_ = 0;
    uint64_t lmask_ = 0;
};

// Sorts the n records that `generate` makes into `out` by key, stably (equal
// keys keep the order of generation).  generate(put) calls put(record) for
// every record, in the same order each time it runs.
template <class R, class Generate> void sort_records(size_t n, Generate &&generate, PageArray<R> &out) {
    if (n == 0)
        return;
    R *a = out.data();
    KeyNarrowing nk;
    generate([&](const R &r) { nk.see(r.key); });
    const unsigned bits = nk.finish();
    constexpr size_t kBucketed = size_t(1) << 17;
    constexpr unsigned kTopBits = 11;
    if (n < kBucketed || bits == 0) {
        size_t i = 0;
        generate([&](const R &r) {
            a[i] = r;
            a[i++].key = nk.narrow(r.key);
        });
        std::unique_ptr<R[]> scratch(new R[bits == 0 ? 1 : n]);
        lsd_sort(a, scratch.get(), n, bits);
        for (size_t k = 0; k < n; ++k)
            a[k].key = nk.widen(a[k].key);
        return;
    }
    const unsigned top = std::min(bits, kTopBits), rest = bits - top;
    const size_t nb = size_t(1) << top;
    std::vector<size_t> start(nb + 1, 0);
    generate([&](const R &r) { ++start[(nk.narrow(r.key) >> rest) + 1]; });
    size_t largest = 0;
    for (size_t b = 0; b < nb; ++b) {
        largest = std::max(largest, start[b + 1]);
        start[b + 1] += start[b];
    }
    {
        std::vector<size_t> pos(start.begin(), start.end() - 1);
        generate([&](const R &r) {
            const uint64_t c = nk.narrow(r.key);
            R &y = a[pos[c >> rest]++];
            y = r;
            y.key = c;
        });
    }
    std::unique_ptr<R[]> scratch(new R[rest == 0 ? 1 : largest]);
    for (size_t b = 0; b < nb; ++b) {
        const size_t s = start[b], m = start[b + 1] - s;
        lsd_sort(a + s, scratch.get(), m, rest);
        for (size_t i = s; i < s + m; ++i)
            a[i].key = nk.widen(a[i].key);
    }
}

} // namespace zolvo::core
