/*
 * Converts the core's integer types (energy_t, coeff_t, big_t) to one another, to decimal text,
 * and across the C interface. The build selects both the integer width and the interface form:
 * arbitrary precision through boost::multiprecision when ZOLVO_COEFF_BITS is 0, and otherwise
 * fixed machine widths. Values cross the interface as bigint records with limb buffers, as flat
 * 128-bit hi/lo pairs, or as the machine integers themselves. from_big goes through fits_energy
 * and calls overflow for a value outside the range. In the bigint form, make_record allocates
 * limbs with malloc, which EnergyItemCache::clear frees. CoeffItems records instead point into its
 * own limb buffer.
 */
#include "algebra/numeric.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace zolvo::core {

// Gives the count of significant bits of a positive value, and 0 for zero and for negative values.
// For example, 5 (binary 101) gives 3.
unsigned bit_length(const energy_t &v) {
    if (v <= 0)
        return 0;
#if ZOLVO_COEFF_BITS == 0
    // msb is the zero-based index of the highest set bit, so 8 has msb 3 and length 4.
    return static_cast<unsigned>(boost::multiprecision::msb(v)) + 1;
#else
    using U = uenergy_t;
    U u = static_cast<U>(v);
    unsigned n = 0;
    while (u != 0) {
        ++n;
        u >>= 1;
    }
    return n;
#endif
}

#if ZOLVO_COEFF_BITS == 0
// Decimal text by groups of 18 digits (the big-integer library's own
// conversion draws a false -Wrestrict report from GCC 12).
std::string to_string(const energy_t &v) {
    if (v == 0)
        return "0";
    // 10^18 still fits in uint64_t, so every remainder converts exactly.
    const energy_t group(UINT64_C(1000000000000000000));
    energy_t mag = v < 0 ? energy_t(-v) : v;
    std::vector<uint64_t> groups; // least significant first
    while (mag != 0) {
        energy_t q, r;
        boost::multiprecision::divide_qr(mag, group, q, r);
        groups.push_back(r.convert_to<uint64_t>());
        mag = q;
    }
    std::string out = v < 0 ? "-" : "";
    out += std::to_string(groups.back());
    char buf[24];
    // The top group is printed without padding and every lower group is zero-padded to 18 digits,
    // so inner zeros survive. For example, 10^18 gives groups {0, 1}, printed as "1" followed by
    // eighteen zeros.
    for (size_t i = groups.size() - 1; i-- > 0;) {
        std::snprintf(buf, sizeof buf, "%018llu", static_cast<unsigned long long>(groups[i]));
        out += buf;
    }
    return out;
}
#else
std::string to_string(const energy_t &v) {
    if (v == 0)
        return "0";
    using U = uenergy_t;
    // The magnitude is taken in the unsigned type, so the most negative value wraps to its correct
    // magnitude instead of overflowing on negation.
    U mag = v < 0 ? U(0) - static_cast<U>(v) : static_cast<U>(v);
    // 48 bytes holds the 39 decimal digits of a 128-bit magnitude plus a sign.
    char buf[48];
    int n = 0;
    while (mag != 0) {
        buf[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
        mag /= 10;
    }
    if (v < 0)
        buf[n++] = '-';
    // Digits were stored least significant first, with the sign last, so reversing the buffer puts
    // the sign in front.
    std::reverse(buf, buf + n);
    return std::string(buf, static_cast<size_t>(n));
}
#endif

#if ZOLVO_COEFF_BITS == 64
std::string to_string(const coeff_t &v) { return to_string(static_cast<energy_t>(v)); }
#endif

// ---- exact integers ------------------------------------------------------------

__int128 big_to_i128(const big_t &b) {
    const bool negative = b < 0;
    // The magnitude is split into its low and high 64-bit halves. The result is exact only when
    // the value fits in 128 bits, which from_big checks before calling this.
    big_t mag = negative ? big_t(-b) : b;
    const uint64_t lo = static_cast<uint64_t>(mag & big_t(~uint64_t(0)));
    const uint64_t hi = static_cast<uint64_t>(mag >> 64);
    unsigned __int128 u = ((unsigned __int128)hi << 64) | lo;
    // Negation is done in unsigned arithmetic so that the minimum value does not overflow.
    return negative ? (__int128)((unsigned __int128)0 - u) : (__int128)u;
}

big_t u128_to_big(unsigned __int128 v) {
    big_t b = static_cast<uint64_t>(v >> 64);
    b <<= 64;
    b += static_cast<uint64_t>(v);
    return b;
}

big_t i128_to_big(__int128 v) {
    const bool negative = v < 0;
    unsigned __int128 mag = negative ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v;
    big_t b = u128_to_big(mag);
    return negative ? big_t(-b) : b;
}

big_t to_big(const energy_t &v) {
#if ZOLVO_COEFF_BITS == 0
    return v;
#elif ZOLVO_ENERGY_BITS == 128
    return i128_to_big(v);
#else
    return big_t(static_cast<int64_t>(v));
#endif
}

bool fits_energy(const big_t &b) {
#if ZOLVO_COEFF_BITS == 0
    (void)b;
    return true;
#else
    // The bounds are converted to big_t once, on the first call.
    static const big_t top = to_big(std::numeric_limits<energy_t>::max());
    static const big_t bottom = to_big(std::numeric_limits<energy_t>::min());
    return b >= bottom && b <= top;
#endif
}

energy_t from_big(const big_t &b, const char *what) {
#if ZOLVO_COEFF_BITS == 0
    (void)what;
    return b;
#else
    if (!fits_energy(b))
        overflow(what);
#if ZOLVO_ENERGY_BITS == 128
    return big_to_i128(b);
#else
    return static_cast<energy_t>(static_cast<int64_t>(b));
#endif
#endif
}

#if ZOLVO_INT_ABI_BIGINT

energy_t record_value(const zolvo_abi_bigint_t &r) {
    // A zero sign, a zero limb count or null limbs all read as 0.
    if (r.sign == 0 || r.nlimbs == 0 || r.limbs == nullptr)
        return 0;
    bigint v;
    // The limbs are read as 64-bit chunks, least significant first.
    boost::multiprecision::import_bits(v, r.limbs, r.limbs + r.nlimbs, 64, false);
    return r.sign < 0 ? bigint(-v) : v;
}

zolvo_abi_bigint_t make_record(const energy_t &v) {
    zolvo_abi_bigint_t r{0, 0, nullptr};
    if (v == 0)
        return r;
    bigint mag = v < 0 ? bigint(-v) : v;
    // Number of 64-bit limbs needed. For example, 2^64 has msb 64 and needs 2 limbs.
    const size_t count = boost::multiprecision::msb(mag) / 64 + 1;
    auto *buf = static_cast<uint64_t *>(std::malloc(count * sizeof(uint64_t)));
    if (buf == nullptr)
        throw std::bad_alloc();
    std::fill(buf, buf + count, 0);
    boost::multiprecision::export_bits(mag, buf, 64, false);
    r.sign = v < 0 ? -1 : 1;
    r.nlimbs = static_cast<uint32_t>(count);
    r.limbs = buf;
    return r;
}

// A null input reads as 0.
energy_t in_energy(zolvo_int_in_t v) { return v == nullptr ? energy_t(0) : record_value(*v); }
coeff_t in_coeff(zolvo_int_in_t v) { return in_energy(v); }

void out_energy(zolvo_int_out_t out, const energy_t &v) {
    if (out == nullptr)
        return;
    zolvo_abi_bigint_t r = make_record(v);
    // The caller hands a zero record; a buffer it may still hold is its own.
    *out = r;
}

coeff_t item_coeff(const zolvo_coeff_item_t &v) { return record_value(v); }
energy_t item_energy(const zolvo_energy_item_t &v) { return record_value(v); }
void set_energy_item(zolvo_energy_item_t &dst, const energy_t &v) { dst = make_record(v); }
void set_coeff_item(zolvo_coeff_item_t &dst, const coeff_t &v) { dst = make_record(v); }

// The records' limbs are the coefficients' own magnitude limbs, least
// significant first, copied into one buffer.
void CoeffItems::assign(const coeff_t *v, size_t n) {
    using limb_t = boost::multiprecision::limb_type;
    static_assert(sizeof(limb_t) == sizeof(uint64_t));
    items_.clear();
    limbs_.clear();
    // The first pass sizes limbs_ completely, so the record pointers taken in the second pass are
    // not moved by a reallocation. They stay valid until the next assign.
    size_t total = 0;
    for (size_t i = 0; i < n; ++i)
        if (v[i] != 0)
            total += v[i].backend().size();
    limbs_.resize(total);
    items_.resize(n);
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        const coeff_t &c = v[i];
        // Zero gets an empty record and no limbs, matching the first pass, which skipped zeros.
        if (c == 0) {
            items_[i] = zolvo_coeff_item_t{0, 0, nullptr};
            continue;
        }
        const unsigned count = c.backend().size();
        const limb_t *l = c.backend().limbs();
        std::copy(l, l + count, limbs_.data() + at);
        items_[i] = zolvo_coeff_item_t{c.sign(), count, limbs_.data() + at};
        at += count;
    }
}

const zolvo_coeff_item_t *coeff_items(const coeff_t *v, size_t n, CoeffItems &own) {
    own.assign(v, n);
    return own.data();
}

const zolvo_energy_item_t *EnergyItemCache::items(const std::vector<energy_t> &v) {
    // Records are built only when the cache is not fresh. Until clear() is called, later calls
    // return the records already built.
    if (!fresh_) {
        clear();
        records_.resize(v.size(), zolvo_abi_bigint_t{0, 0, nullptr});
        for (size_t j = 0; j < v.size(); ++j)
            set_energy_item(records_[j], v[j]);
        fresh_ = true;
    }
    return records_.data();
}

void EnergyItemCache::clear() {
    // Each limbs buffer came from malloc in make_record. free accepts the null limbs of zero
    // records.
    for (auto &r : records_)
        std::free(r.limbs);
    records_.clear();
    fresh_ = false;
}

#elif ZOLVO_INT_ABI_FLAT128

static __int128 flat_value(zolvo_flat_int128_t v) {
    // The two halves are joined, and the cast reads the result as a signed two's-complement value.
    unsigned __int128 u = (static_cast<unsigned __int128>(v.hi) << 64) | v.lo;
    return static_cast<__int128>(u);
}
energy_t in_energy(zolvo_int_in_t v) { return flat_value(v); }
coeff_t in_coeff(zolvo_int_in_t v) {
    // narrow rejects a value that does not fit coeff_t, and the message passed to it explains why.
    return narrow<coeff_t>(flat_value(v), "an integer argument (it does not fit the coefficient type)");
}

#else

energy_t in_energy(zolvo_int_in_t v) { return v; }
coeff_t in_coeff(zolvo_int_in_t v) { return v; }

#endif

#if !ZOLVO_INT_ABI_BIGINT
// Machine integers cross as themselves.
void out_energy(zolvo_int_out_t out, const energy_t &v) {
    if (out != nullptr)
        *out = v;
}
coeff_t item_coeff(const zolvo_coeff_item_t &v) { return v; }
energy_t item_energy(const zolvo_energy_item_t &v) { return v; }
void set_energy_item(zolvo_energy_item_t &dst, const energy_t &v) { dst = v; }
void set_coeff_item(zolvo_coeff_item_t &dst, const coeff_t &v) { dst = v; }

// Because the item types are the value types themselves, the pointers below can be returned
// unchanged.
static_assert(std::is_same_v<zolvo_coeff_item_t, coeff_t> && std::is_same_v<zolvo_energy_item_t, energy_t>);
void CoeffItems::assign(const coeff_t *v, size_t n) { items_.assign(v, v + n); }
const zolvo_coeff_item_t *coeff_items(const coeff_t *v, size_t, CoeffItems &) { return v; }
// The returned pointer is v's own storage, valid only while v is unchanged.
const zolvo_energy_item_t *EnergyItemCache::items(const std::vector<energy_t> &v) { return v.data(); }
void EnergyItemCache::clear() {}
#endif

} // namespace zolvo::core
