/*
 * Prints caption and text to standard error, without waiting for an answer.
 */
#include "platform/messagebox.h"

#include <cstdio>

void ShowErrorMessageBox(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}
