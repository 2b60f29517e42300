// Interface function of the texts describing the machine and this library.
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "common/system_info.hpp"
#include "zolvo/zolvo_core.h"

// The texts never change during a run, so each is computed once and kept:
// the returned pointer stays valid for the life of the process.
extern "C" ZOLVO_API const char *zolvo_const_str(const char *key) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::string> cache;
    if (key == nullptr)
        throw std::invalid_argument("zolvo_const_str: null key");
    std::lock_guard<std::mutex> lock(mutex);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, zolvo::core::system_text(key)).first;
    return found->second.c_str();
}
