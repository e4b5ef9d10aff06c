#include "core/permissions.hpp"

namespace veloria {

PermissionSet::PermissionSet(std::initializer_list<std::string_view> commands) {
    for (auto command : commands) grant(command);
}

PermissionSet mainWindowPermissions() {
    return {
        // window control
        "window.show", "window.maximize", "window.unmaximize", "window.setSize", "window.innerSize",
        "window.scaleFactor", "window.isMaximized", "window.isMinimized",
        // dialogs
        "dialog.open", "dialog.save", "dialog.message",
        // files (each path must also have been picked in a dialog)
        "fs.readTextFile", "fs.writeTextFile",
        // the event database
        "store.load", "store.commit", "store.replaceAll", "sync.load",
        // its backups (named by the ids the host lists, never by a path)
        "backup.list", "backup.read", "backup.create",
        // CalDAV accounts (requests reach only the accounts' own origins)
        "dav.accounts", "dav.addAccount", "dav.removeAccount", "dav.request", "dav.trustCertificate",
        // the whole notification service
        "notification.isPermissionGranted", "notification.requestPermission", "notification.permissionState",
        "notification.checkPermissions", "notification.notify", "notification.show", "notification.batch",
        "notification.cancel", "notification.getPending", "notification.getActive", "notification.removeActive",
        "notification.createChannel", "notification.removeChannel", "notification.listChannels",
        "notification.registerActionTypes", "notification.registerListener", "notification.removeListener",
        // read-only window queries
        "window.innerPosition", "window.outerPosition", "window.outerSize", "window.title", "window.theme",
        "window.isFullscreen", "window.isFocused", "window.isDecorated", "window.isResizable",
        "window.isMaximizable", "window.isMinimizable", "window.isClosable", "window.isVisible",
        "window.isEnabled", "window.isAlwaysOnTop", "window.currentMonitor", "window.primaryMonitor",
        "window.availableMonitors", "window.monitorFromPoint", "window.cursorPosition", "window.getAll",
        "window.toggleMaximize",
        // web view queries
        "webview.getAll", "webview.position", "webview.size", "webview.toggleDevtools",
        // events
        "event.listen", "event.unlisten", "event.emit", "event.emitTo",
        // application information
        "app.name", "app.version", "app.identifier", "app.bundleType", "app.shellVersion",
        "app.supportsMultipleWindows", "app.registerListener", "app.removeListener",
        // path helpers
        "path.resolveDirectory", "path.resolve", "path.join", "path.normalize", "path.dirname",
        "path.basename", "path.extname", "path.isAbsolute",
        // images, menus, tray, resource handles
        "image.new", "image.fromBytes", "image.fromPath", "image.rgba", "image.size",
        "menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.removeAt", "menu.items",
        "menu.get", "menu.popup", "menu.setAsAppMenu", "menu.setAsWindowMenu", "menu.setText", "menu.setEnabled",
        "menu.setChecked", "menu.setIcon", "menu.setAccelerator",
        "tray.new", "tray.getById", "tray.removeById", "tray.setIcon", "tray.setMenu", "tray.setTooltip",
        "tray.setTitle", "tray.setVisible",
        "resources.close",
    };
}

}  // namespace veloria
