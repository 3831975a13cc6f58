/*
 * Draws four bytes from the kernel and throws unless all of them arrive.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <stdexcept>

uint32_t SystemRandom32() {
  uint32_t value = 0;
  if (::getrandom(&value, sizeof value, 0) != sizeof value)
    throw std::runtime_error("The system random source failed");
  return value;
}
