#pragma once

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

namespace veloria {

// The commands one window's page may call. Anything not listed is refused.
class PermissionSet {
public:
    PermissionSet() = default;
    PermissionSet(std::initializer_list<std::string_view> commands);

    void grant(std::string_view command) { granted_.emplace(command); }
    void deny(std::string_view command) { granted_.erase(std::string(command)); }
    bool allows(std::string_view command) const { return granted_.contains(std::string(command)); }
    const std::set<std::string>& commands() const { return granted_; }

private:
    std::set<std::string> granted_;
};

// What the page in window "main" may call: window control, dialogs, the file
// service (paths still need a dialog grant), the whole notification service,
// and the shell's read-only queries and event plumbing.
PermissionSet mainWindowPermissions();

}  // namespace veloria
