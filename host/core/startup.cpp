/*
 * Builds the configuration on a separate thread, hands it to the shell on the calling thread, and
 * turns a failure of either into a message and an exit status.
 */
#include "core/startup.hpp"

#include <exception>
#include <optional>
#include <string>

namespace veloria {

int runHost(const ConfigBuilder& build, const ShellRunner& run, std::ostream& err, std::size_t stackSize) {
    std::optional<AppConfig> config;
    std::string failure;
    // Exceptions must be caught inside the thread, where an escaping one would end the process.
    // The locals captured by reference stay valid because the call waits.
    bool started = runOnThreadWithStack(stackSize, [&] {
        try {
            config = build();
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown error";
        }
    });
    if (!started) {
        err << "unable to create thread with 8MiB stack" << std::endl;
        return 1;
    }
    // Tests the configuration, not the message, which may be empty.
    if (!config) {
        err << "failed to build the application configuration: " << failure << std::endl;
        return kConfigFailureStatus;
    }
    try {
        return run(*config);
    } catch (const std::exception& error) {
        err << "error while running " << config->identity.productName << ": " << error.what() << std::endl;
    } catch (...) {
        err << "error while running " << config->identity.productName << ": unknown error" << std::endl;
    }
    return 1;
}

}  // namespace veloria
