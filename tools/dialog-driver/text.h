// Text between the system's UTF-16 and the UTF-8 of scripts, logs and messages.
#pragma once

#include <string>
#include <string_view>

namespace dialog_driver {

std::string Utf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

}  // namespace dialog_driver
