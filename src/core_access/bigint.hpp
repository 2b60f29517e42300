// Arbitrary-precision integers of the base build: the record that crosses
// the core interface.  Plain C++; the Python conversion is in py_ints.hpp.
#pragma once

#include "builds/settings.hpp"

#if ZOLVO_INT_ABI_BIGINT

#include <cstdlib>
#include <new>

#include "zolvo/zolvo_core.h"

namespace zolvo {

// Owns its limb buffer (malloc/free, the allocator pair both sides of the
// interface use).  Moving hands the buffer over and leaves zero behind.
struct abi_bigint : zolvo_abi_bigint_t {
    abi_bigint() noexcept : zolvo_abi_bigint_t{0, 0, nullptr} {}
    explicit abi_bigint(const cpp_int &v);
    abi_bigint(const abi_bigint &) = delete;
    abi_bigint &operator=(const abi_bigint &) = delete;
    abi_bigint(abi_bigint &&other) noexcept : zolvo_abi_bigint_t(other) { other.release(); }
    abi_bigint &operator=(abi_bigint &&other) noexcept {
        if (this != &other) {
            std::free(limbs);
            static_cast<zolvo_abi_bigint_t &>(*this) = other;
            other.release();
        }
        return *this;
    }
    ~abi_bigint() { std::free(limbs); }

    explicit operator cpp_int() const;

private:
    void release() noexcept {
        sign = 0;
        nlimbs = 0;
        limbs = nullptr;
    }
};

// Both directions copy the limbs in one pass (export_bits and import_bits
// of 64-bit chunks), so a value crosses in time linear in its length.
inline abi_bigint::abi_bigint(const cpp_int &v) : zolvo_abi_bigint_t{0, 0, nullptr} {
    if (v.is_zero())
        return;
    const std::size_t count = boost::multiprecision::msb(v < 0 ? cpp_int(-v) : v) / 64 + 1;
    auto *buffer = static_cast<uint64_t *>(std::malloc(count * sizeof(uint64_t)));
    if (buffer == nullptr)
        throw std::bad_alloc();
    boost::multiprecision::export_bits(v, buffer, 64, false);
    sign = v < 0 ? -1 : 1;
    nlimbs = static_cast<uint32_t>(count);
    limbs = buffer;
}

// The value of a record, owned or borrowed from the core.
inline cpp_int record_value(const zolvo_abi_bigint_t &r) {
    cpp_int value = 0;
    if (r.sign == 0 || r.nlimbs == 0)
        return value;
    boost::multiprecision::import_bits(value, r.limbs, r.limbs + r.nlimbs, 64, false);
    return r.sign < 0 ? cpp_int(-value) : value;
}

inline abi_bigint::operator cpp_int() const { return record_value(*this); }

} // namespace zolvo

#endif
