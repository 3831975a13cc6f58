// Text between the program's UTF-8 and the system's UTF-16: every text the
// program hands to a Win32 call, and every one it gets back (file names,
// system error texts), crosses here, once.
#pragma once

#include <string>
#include <string_view>

// Bytes that are not UTF-8 become U+FFFD rather than a guess at a code page.
std::wstring WidenText(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string NarrowText(std::wstring_view utf16);
