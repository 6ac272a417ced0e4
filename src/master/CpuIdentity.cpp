/*
 * Collects the processor's vendor, signature and brand once and hands out the same result on each
 * call. On x86 it asks CPUID; a brand still empty after that, as on other processors, is taken
 * from the text of /proc/cpuinfo.
 */
#include "master/CpuIdentity.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

namespace master {

namespace {

// CpuVendorIndex returns a position in this table, so the order is part of the result. Each text
// has exactly 12 characters, trailing space included.
constexpr std::array<std::string_view, 10> kVendors = {
    "GenuineIntel", "UMC UMC UMC ", "AuthenticAMD", "CyrixInstead", "NexGenDriven",
    "CentaurHauls", "RiseRiseRise", "SiS SiS SiS ", "GenuineTMx86", "Geode by NSC",
};

std::string UpToZero(const char* bytes, size_t size) { return std::string(bytes, strnlen(bytes, size)); }

std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

CpuIdentity ReadCpu() {
    CpuIdentity cpu;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        char vendor[12];
        // CPUID leaf 0 spreads the vendor text over EBX, EDX and ECX in that order, so d is copied
        // before c.
        memcpy(vendor, &b, 4);
        memcpy(vendor + 4, &d, 4);
        memcpy(vendor + 8, &c, 4);
        cpu.vendorIndex = CpuVendorIndex(std::string_view(vendor, sizeof vendor));
        if (__get_cpuid(1, &a, &b, &c, &d)) cpu.signature = a;
    }
    // Leaf 0x80000000 gives the highest extended leaf. The brand needs 0x80000002 to 0x80000004,
    // 16 bytes each, which fills the 48 bytes exactly.
    if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000004) {
        char brand[kMaxBrandBytes];
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            unsigned r[4] = {};
            __get_cpuid(0x80000002 + leaf, &r[0], &r[1], &r[2], &r[3]);
            memcpy(brand + leaf * 16, r, 16);
        }
        // The brand may fill the buffer with no ending zero, so its length is searched within the
        // buffer's size only.
        cpu.brand = UpToZero(brand, sizeof brand);
    }
#endif
    if (cpu.brand.empty()) {
        std::ifstream file("/proc/cpuinfo");
        std::ostringstream text;
        text << file.rdbuf();
        cpu.brand = CpuInfoModelName(text.str()).substr(0, kMaxBrandBytes);
    }
    return cpu;
}

}  // namespace

int CpuVendorIndex(std::string_view vendor) {
    for (size_t i = 0; i < kVendors.size(); ++i)
        if (kVendors[i] == vendor) return int(i);
    return -1;
}

std::string CpuInfoModelName(std::string_view cpuinfo) {
    while (!cpuinfo.empty()) {
        const size_t end = cpuinfo.find('\n');
        const std::string_view line = cpuinfo.substr(0, end);
        const size_t colon = line.find(':');
        // Splits at the first colon only, so a value may hold colons. The key is trimmed because
        // tabs pad it before the colon.
        if (colon != std::string_view::npos && Trim(line.substr(0, colon)) == "model name")
            return Trim(line.substr(colon + 1));
        if (end == std::string_view::npos) break;
        cpuinfo.remove_prefix(end + 1);
    }
    return {};
}

const CpuIdentity& ThisCpu() {
    static const CpuIdentity cpu = ReadCpu();
    return cpu;
}

}  // namespace master
