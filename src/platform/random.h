// Unpredictable numbers from the operating system (never the C library's rand).
#pragma once

#include <cstdint>

uint32_t SystemRandom32();
