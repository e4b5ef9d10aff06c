/*
 * Fills in the fixed identity, window and permission settings, attaches the asset table and checks
 * it before handing the configuration out, so a table that cannot serve the page stops here with
 * an exception.
 */
#include "core/config.hpp"

#include <stdexcept>

namespace veloria {

AppIdentity appIdentity() { return {"Veloria Calendar", "1.0.0", "io.veloria.Calendar"}; }

AppConfig buildAppConfig(std::span<const EmbeddedFile> assets) {
    AppConfig config;
    config.identity = appIdentity();
    config.window.label = "main";
    config.window.title = config.identity.productName;
    config.window.url = std::string(kScheme) + "://" + kHost + "/index.html";
    config.window.size = {1200, 800};
    config.window.minSize = {860, 580};
    config.assets = AssetTable(assets);
    config.permissions = mainWindowPermissions();

    if (!config.assets.entry("/index.html"))
        throw std::runtime_error("the embedded asset table has no /index.html");
    // Lookups compare whole paths, so each one has to begin with a slash; zero stored bytes cannot
    // decode to a positive size.
    for (const auto& file : assets)
        if (!file.path || file.path[0] != '/' || (file.size == 0 && file.decodedSize != 0))
            throw std::runtime_error("malformed entry in the embedded asset table");
    return config;
}

}  // namespace veloria
