/*
 * Builds a one-line description of the processor from two separate reads of /proc/cpuinfo: the
 * model name first, then those of its flags that appear in a fixed set.
 */
#include "cpufeatures.h"

#include <fstream>
#include <set>
#include <sstream>

namespace velmo {

namespace {

// The value of the first "key : value" line of /proc/cpuinfo with this key.
std::string cpuInfoField(const std::string& key)
{
    std::ifstream cpuInfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuInfo, line);) {
        const auto colon = line.find(':');
        // Compares only the start of the line, because padding may stand between key and colon; a
        // key that begins an earlier line's key would therefore match that one.
        if (colon == std::string::npos || line.compare(0, key.size(), key) != 0)
            continue;
        const auto value = line.find_first_not_of(' ', colon + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return {};
}

} // namespace

std::string cpuDescription()
{
    static const std::set<std::string> relevant{"fma",         "avx2",        "avx512f",  "avx512_vnni",
                                                "avx512_bf16", "avx512_fp16", "avx_vnni", "amx_tile",
                                                "amx_bf16",    "amx_int8",    "amx_fp16"};
    std::string description = cpuInfoField("model name");
    if (description.empty())
        description = "unknown";
    // Splitting on whitespace compares whole flags, so "avx512f" is not found inside a longer
    // name.
    std::istringstream flags(cpuInfoField("flags"));
    for (std::string flag; flags >> flag;)
        if (relevant.count(flag))
            description += " " + flag;
    return description;
}

} // namespace velmo
