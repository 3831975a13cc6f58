/*
 * Copies the argc entries of argv into owned strings, byte for byte.
 */
#include "platform/arguments.h"

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
