// The error message box of the platform, over the active window (stderr where
// there is no desktop).
#pragma once

#include <string>

void ShowErrorMessageBox(const std::string& caption, const std::string& text);
