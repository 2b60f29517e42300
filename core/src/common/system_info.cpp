// Texts describing the machine and this library, for run information.
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <sys/utsname.h>
#include <unistd.h>

#include "common/system_info.hpp"
#include "zolvo/zolvo_core.h"

namespace zolvo::core {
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

} // namespace

std::string system_text(const std::string &key) {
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

} // namespace zolvo::core
