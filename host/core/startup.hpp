#pragma once

#include "core/config.hpp"

#include <cstddef>
#include <functional>
#include <ostream>

namespace veloria {

inline constexpr std::size_t kConfigStackSize = 8u << 20;
inline constexpr int kConfigFailureStatus = 101;

// Runs `work` on a new thread with the given stack size and waits for it.
// False when the thread cannot be created. One implementation per platform.
bool runOnThreadWithStack(std::size_t stackSize, const std::function<void()>& work);

using ConfigBuilder = std::function<AppConfig()>;
using ShellRunner = std::function<int(AppConfig&)>;

// The start-up sequence: the configuration is built on its own thread, then
// the shell runs on the calling thread. Returns the process exit status;
// failures are written to `err`:
//   thread not created       -> "unable to create thread with 8MiB stack", 1
//   configuration throws     -> its message, 101
//   shell throws             -> "error while running Veloria Calendar: <error>", 1
int runHost(const ConfigBuilder& build, const ShellRunner& run, std::ostream& err,
            std::size_t stackSize = kConfigStackSize);

}  // namespace veloria
