#pragma once

#include "core/permissions.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace veloria {

// Ordered: records keep their members in the order the page wrote them.
using Json = nlohmann::ordered_json;

// Limits of one page call, checked before anything else runs. The largest
// honest call is a whole calendar in one transaction (100,000 events with
// kilobyte texts are about 130 MB); records nest a few levels at most.
inline constexpr std::size_t kMaxMessageBytes = 256u << 20;
inline constexpr std::size_t kMaxMessageDepth = 32;

// Replaces every lone UTF-16 surrogate escape (\uD800-\uDFFF without its
// partner) in JSON text with U+FFFD, in place: text cut inside a surrogate
// pair stays readable instead of making the whole call malformed.
void repairLoneSurrogates(std::string& jsonText);

// The answer to one page call, given exactly once: a JSON result or an error
// message. The sink receives (ok, text): the result's JSON text, or the message.
// A call dropped without an answer rejects, so the page's promise never hangs.
class Reply {
public:
    using Sink = std::function<void(bool ok, const std::string& text)>;

    explicit Reply(Sink sink, std::string command = {});
    void resolve(const Json& value = nullptr) const;
    // Answers with JSON text the caller has already made (large results).
    void resolveText(const std::string& json) const;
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

    // A message from the page: the JSON text {"cmd": "...", "args": {...}}. The
    // size, nesting and command are checked before the arguments are built.
    void dispatch(std::string_view message, const Reply& reply) const;
    void call(const std::string& command, const Json& args, const Reply& reply) const;

    const PermissionSet& permissions() const { return permissions_; }

private:
    PermissionSet permissions_;
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace veloria
