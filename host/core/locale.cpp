/*
 * Turns system locale names into language tags, dropping any encoding or modifier suffix and
 * falling back to "en-US".
 */
#include "core/locale.hpp"

#include <algorithm>

namespace veloria {

std::string languageTag(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en-US";
    std::string tag(name);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

std::vector<std::string> preferredLanguages(const std::vector<std::string>& localeNames) {
    std::vector<std::string> tags;
    for (const auto& name : localeNames) {
        std::string tag = languageTag(name);
        // Compares finished tags, not raw names, so "en_US.UTF-8" followed by "C" gives a single
        // "en-US" in first-seen order.
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    }
    if (tags.empty()) tags.push_back("en-US");
    return tags;
}

}  // namespace veloria
