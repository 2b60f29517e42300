// Texts describing the machine and this library, for run information.
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <sys/utsname.h>
#include <unistd.h>

#include "zolvo/zolvo_core.h"

namespace {

std::string first_cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        if (key.rfind("model name", 0) == 0 || key.rfind("Model", 0) == 0) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return "unknown";
}

std::string total_ram() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return "unknown";
    const double gib = static_cast<double>(pages) * static_cast<double>(page_size) / (1024.0 * 1024.0 * 1024.0);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f GiB", gib);
    return buffer;
}

std::string compute(const std::string &key) {
    if (key == "os") {
        utsname u{};
        if (uname(&u) != 0)
            return "unknown";
        return std::string(u.sysname) + " " + u.release + " " + u.machine;
    }
    if (key == "cpu_info")
        return first_cpu_model();
    if (key == "gpu")
        return "none";
    if (key == "total_ram")
        return total_ram();
    if (key == "hostname") {
        char name[256] = {};
        return gethostname(name, sizeof name - 1) == 0 ? name : "unknown";
    }
    if (key == "version")
        return std::string("zolvo core ") + ZOLVO_BUILD_TAG;
    throw std::invalid_argument("zolvo_const_str: unknown key '" + key + "'");
}

} // namespace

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
        found = cache.emplace(key, compute(key)).first;
    return found->second.c_str();
}
