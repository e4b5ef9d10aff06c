#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veloria {

// "vi_VN.UTF-8" -> "vi-VN", "en_GB@euro" -> "en-GB", "C" / "POSIX" -> "en-US".
std::string languageTag(std::string_view localeName);

// The web view's preferred languages from the system's locale names, most
// preferred first, without repeats; never empty.
std::vector<std::string> preferredLanguages(const std::vector<std::string>& localeNames);

}  // namespace veloria
