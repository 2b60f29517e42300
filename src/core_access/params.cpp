#include "core_access/params.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "core_access/core_api.hpp"
#include "core_access/handles.hpp"

namespace zolvo {

const char *core_text_arg(const std::string &text, const char *what) {
    if (text.find('\0') != std::string::npos)
        throw std::invalid_argument(std::string(what) + " must not contain a NUL character");
    return text.c_str();
}

namespace {

constexpr uint64_t kInitialCapacity = 4;

zolvo_kv_pair_t *allocate_pairs(uint64_t capacity) {
    auto *pairs = static_cast<zolvo_kv_pair_t *>(std::calloc(capacity, sizeof(zolvo_kv_pair_t)));
    if (pairs == nullptr)
        throw std::bad_alloc();
    return pairs;
}

char *duplicate(const char *text) {
    char *copy = strdup(text);
    if (copy == nullptr)
        throw std::bad_alloc();
    return copy;
}

} // namespace

KeyValueVector::KeyValueVector()
    : items(allocate_pairs(kInitialCapacity)), count(0), capacity(kInitialCapacity) {}

KeyValueVector::KeyValueVector(KeyValueVector &&other) noexcept
    : items(other.items), count(other.count), capacity(other.capacity) {
    other.items = nullptr;
    other.count = 0;
    other.capacity = 0;
}

KeyValueVector &KeyValueVector::operator=(KeyValueVector &&other) noexcept {
    if (this != &other) {
        clear_all();
        items = other.items;
        count = other.count;
        capacity = other.capacity;
        other.items = nullptr;
        other.count = 0;
        other.capacity = 0;
    }
    return *this;
}

void KeyValueVector::clear_all() noexcept {
    if (items != nullptr) {
        for (uint64_t i = 0; i < count; ++i) {
            std::free(items[i].key);
            std::free(items[i].value);
        }
        std::free(items);
    }
    items = nullptr;
    count = 0;
    capacity = 0;
}

void KeyValueVector::set(const char *key, const char *value) {
    for (uint64_t i = 0; i < count; ++i) {
        if (std::strcmp(items[i].key, key) == 0) {
            char *copy = duplicate(value);
            std::free(items[i].value);
            items[i].value = copy;
            return;
        }
    }
    // Copies first, so a failure leaves the list unchanged.
    char *key_copy = duplicate(key);
    char *value_copy = strdup(value);
    if (value_copy == nullptr) {
        std::free(key_copy);
        throw std::bad_alloc();
    }
    if (count + 1 >= capacity) {
        // A moved-from list has capacity 0 and no array: start it afresh.
        uint64_t grown = capacity == 0 ? kInitialCapacity : capacity * 2;
        void *resized = std::realloc(items, grown * sizeof(zolvo_kv_pair_t));
        if (resized == nullptr) {
            std::free(key_copy);
            std::free(value_copy);
            throw std::bad_alloc();
        }
        items = static_cast<zolvo_kv_pair_t *>(resized);
        capacity = grown;
    }
    items[count].key = key_copy;
    items[count].value = value_copy;
    ++count;
    items[count].key = nullptr;
    items[count].value = nullptr;
}

void SwapFamily::validate() const {
    if (sets.size() < 2)
        throw std::runtime_error("SwapFamily: needs at least 2 SwapSets");
    if (sets.front().empty())
        throw std::runtime_error("SwapFamily: empty SwapSet");
    const std::size_t size = sets.front().size();
    std::unordered_set<uint32_t> seen;
    for (const auto &set : sets) {
        if (set.size() != size)
            throw std::runtime_error("SwapFamily: all SwapSets must have the same size");
        for (const Var &v : set) {
            if (v.index & kNegBit)
                throw std::runtime_error(
                    "SwapFamily: negated literal (~x) is not allowed in a SwapSet");
            if (!seen.insert(v.index).second)
                throw std::runtime_error("SwapFamily: a variable appears twice in the same family");
        }
    }
}

bool _merge_swap_families(const Params &params, const void *model, const char *who,
                          KeyValueVector &out) {
    if (params.swap_families.empty())
        return false;
    std::string text;
    for (const SwapFamily &family : params.swap_families) {
        family.validate();
        if (!text.empty())
            text += ';';
        text += std::to_string(family.sets.front().size());
        text += ',';
        text += std::to_string(family.sets.size());
        text += ':';
        bool first = true;
        for (const auto &set : family.sets) {
            for (const Var &v : set) {
                uint32_t index = zolvo_model_var_index(model, v.index);
                if (index == kEmptySlot)
                    throw std::runtime_error(std::string(who) + "::search: SwapSet variable " +
                                             std::string(zolvo_var_str(v.index)) +
                                             " does not appear in the model");
                if (!first)
                    text += ',';
                first = false;
                text += std::to_string(index);
            }
        }
    }
    for (uint64_t i = 0; i < params.items.count; ++i)
        out.set(params.items.items[i].key, params.items.items[i].value);
    out.set("swap_families", text.c_str());
    return true;
}

} // namespace zolvo
