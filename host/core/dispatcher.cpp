#include "core/dispatcher.hpp"

#include <exception>

namespace veloria {

struct Reply::State {
    Sink sink;
    std::string command;
    bool answered = false;

    void answer(bool ok, const std::string& text) {
        if (answered) return;
        answered = true;
        if (sink) sink(ok, text);
    }
    ~State() {
        if (!answered) answer(false, "no answer to command: " + command);
    }
};

Reply::Reply(Sink sink, std::string command) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
    state_->command = std::move(command);
}

void Reply::resolve(const Json& value) const {
    state_->answer(true, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Reply::reject(const std::string& message) const { state_->answer(false, message); }

bool Reply::answered() const { return state_->answered; }

void Dispatcher::on(std::string command, Handler handler) { handlers_[std::move(command)] = std::move(handler); }

bool Dispatcher::has(std::string_view command) const { return handlers_.find(command) != handlers_.end(); }

void Dispatcher::dispatch(std::string_view message, const Reply& reply) const {
    Json request = Json::parse(message, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        reply.reject("malformed host call");
        return;
    }
    Json args = request.value("args", Json::object());
    if (args.is_null()) args = Json::object();
    call(request["cmd"].get<std::string>(), args, reply);
}

void Dispatcher::call(const std::string& command, const Json& args, const Reply& reply) const {
    if (!permissions_.allows(command)) {
        reply.reject("command not allowed: " + command);
        return;
    }
    auto handler = handlers_.find(command);
    if (handler == handlers_.end()) {
        reply.reject("command not supported: " + command);
        return;
    }
    if (!args.is_object()) {
        reply.reject("arguments of " + command + " must be an object");
        return;
    }
    try {
        handler->second(args, reply);
    } catch (const std::exception& error) {
        reply.reject(error.what());
    } catch (...) {
        reply.reject(command + ": unknown error");
    }
}

}  // namespace veloria
