#pragma once
// A server address from dotted text and a port, as the list tests write them.
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/net/Endpoint.h"

namespace testsupport {

inline CHostAddress Host(const char* dotted, uint16_t port) {
    CHostAddress a;
    EXPECT_TRUE(a.SetHost(dotted, false));
    a.endpoint.port = port;
    return a;
}

}  // namespace testsupport
