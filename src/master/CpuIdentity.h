#pragma once
// What the hello tells the master about this machine's processor.
#include <cstdint>
#include <string>
#include <string_view>

namespace master {

struct CpuIdentity {
    // Index of the vendor text in the known vendors; -1 when unknown.
    int vendorIndex = -1;
    // EAX of CPUID leaf 1; 0 when there is no CPUID.
    uint32_t signature = 0;
    // At most kMaxBrandBytes, without a 00.
    std::string brand;
};

inline constexpr size_t kMaxBrandBytes = 48;

// The index of a 12-character CPUID vendor text; -1 when unknown.
int CpuVendorIndex(std::string_view vendor);
// The "model name" of /proc/cpuinfo text; empty when there is none.
std::string CpuInfoModelName(std::string_view cpuinfo);
// This machine's, read once.
const CpuIdentity& ThisCpu();

}  // namespace master
