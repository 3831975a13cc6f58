#include "platform/random.h"

#include <windows.h>
// after windows.h
#include <ntsecapi.h>

#include <stdexcept>

uint32_t SystemRandom32() {
  uint32_t value = 0;
  // RtlGenRandom (advapi32's SystemFunction036): the system's CSPRNG, on every Windows version.
  if (!RtlGenRandom(&value, sizeof value))
    throw std::runtime_error("The system random source failed");
  return value;
}
