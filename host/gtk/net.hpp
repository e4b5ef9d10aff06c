#pragma once
// The network and secret ports of the DAV service: libsoup 3 and libsecret.

#include "core/config.hpp"
#include "core/dav_service.hpp"

#include <memory>

namespace veloria::gtk {

std::unique_ptr<HttpPort> makeHttpClient(const AppIdentity& identity);
// Passwords in the desktop's keyring through the Secret Service.
std::unique_ptr<SecretPort> makeKeyring(const AppIdentity& identity);

}  // namespace veloria::gtk
