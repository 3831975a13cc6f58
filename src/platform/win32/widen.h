// Narrow texts to UTF-16 at the Win32 boundary.
#pragma once

#include <string>

// Texts are UTF-8 where they come from our own sources and ANSI where they come
// from the system (file names, system error texts): the first is tried, then
// the second.
std::wstring WidenText(const std::string& text);
