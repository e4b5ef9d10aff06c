#pragma once

#include "core/assets.hpp"
#include "core/permissions.hpp"

#include <string>

namespace veloria {

struct AppIdentity {
    std::string productName;
    std::string version;
    std::string identifier;  // reverse-domain name; also names the profile directories
};

struct LogicalSize {
    int width = 0;
    int height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct WindowSettings {
    std::string label;
    std::string title;
    std::string url;  // the page, on the app's own origin
    LogicalSize size;
    LogicalSize minSize;
    bool centred = true;
    bool visible = false;  // the page shows the window once it has applied its size
    bool maximized = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool focus = true;
    bool fullscreen = false;
    bool alwaysOnTop = false;
    bool skipTaskbar = false;
    bool interceptDragDrop = false;  // every drag goes to the page
    bool persistentProfile = true;
    bool zoomShortcuts = false;
};

// Scheme and host of the page's origin. Local storage belongs to this origin:
// never change it, or every user's events are left behind.
inline constexpr const char* kScheme = "veloria";
inline constexpr const char* kHost = "localhost";

struct AppConfig {
    AppIdentity identity;
    WindowSettings window;
    AssetTable assets;
    PermissionSet permissions;
};

AppIdentity appIdentity();

// Builds the compiled-in configuration around an asset table; throws
// std::runtime_error when the table cannot serve the page.
AppConfig buildAppConfig(std::span<const EmbeddedFile> assets);

}  // namespace veloria
