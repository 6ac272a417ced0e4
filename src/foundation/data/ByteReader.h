#pragma once
// The reader lives in platform so that code linked into plug-ins can use it.
#include "platform/ByteReader.h"
