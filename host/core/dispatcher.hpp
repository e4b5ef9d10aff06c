#pragma once

#include "core/permissions.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace veloria {

using Json = nlohmann::json;

// The answer to one page call, given exactly once: a JSON result or an error
// message. The sink receives (ok, text): the result's JSON text, or the message.
// A call dropped without an answer rejects, so the page's promise never hangs.
class Reply {
public:
    using Sink = std::function<void(bool ok, const std::string& text)>;

    explicit Reply(Sink sink, std::string command = {});
    void resolve(const Json& value = nullptr) const;
    void reject(const std::string& message) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

using Handler = std::function<void(const Json& args, const Reply& reply)>;

// Routes page calls to handlers. The permission set is consulted before any
// handler runs; a handler's exception becomes a rejection, never a crash.
class Dispatcher {
public:
    explicit Dispatcher(PermissionSet permissions) : permissions_(std::move(permissions)) {}

    void on(std::string command, Handler handler);
    bool has(std::string_view command) const;

    // A message from the page: the JSON text {"cmd": "...", "args": {...}}.
    void dispatch(std::string_view message, const Reply& reply) const;
    void call(const std::string& command, const Json& args, const Reply& reply) const;

    const PermissionSet& permissions() const { return permissions_; }

private:
    PermissionSet permissions_;
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace veloria
