// The text of the error box that reports an exception raised in a dialog
// handler.
#pragma once

#include <string>

// The message, with "." appended when its last character has a higher code
// than "." (a letter or a digit, say), so that it reads as a sentence.
std::string ErrorBoxText(std::string message);
