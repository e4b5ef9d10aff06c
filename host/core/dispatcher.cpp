/*
 * Turns one JSON message from the page into a handler call and sees that the call gets one answer.
 * The message is measured, its surrogate escapes are repaired, and a SAX reader parses it,
 * stopping early on a refused command or too much nesting. The command and its arguments then go
 * to the handler registered under that name. Copies of a Reply share one State, so a handler may
 * keep a copy and answer later; the first answer wins.
 */
#include "core/dispatcher.hpp"

#include <exception>
#include <vector>

namespace veloria {

struct Reply::State {
    Sink sink;
    std::string command;
    bool answered = false;

    // The flag is set before the sink runs, so a sink that comes back here or throws cannot cause
    // a second answer. It is a plain bool without a lock: copies of one Reply must not answer from
    // two threads at once.
    void answer(bool ok, const std::string& text) {
        if (answered) return;
        answered = true;
        if (sink) sink(ok, text);
    }
    // Runs when the last copy of the Reply goes. The sink must not throw here, since an exception
    // leaving a destructor ends the process.
    ~State() {
        if (!answered) answer(false, "no answer to command: " + command);
    }
};

Reply::Reply(Sink sink, std::string command) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
    state_->command = std::move(command);
}

void Reply::resolve(const Json& value) const {
    // Bytes that are not valid UTF-8 become U+FFFD; with the default handler dump would throw
    // instead.
    state_->answer(true, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Reply::resolveText(const std::string& json) const { state_->answer(true, json); }

void Reply::reject(const std::string& message) const { state_->answer(false, message); }

bool Reply::answered() const { return state_->answered; }

void Dispatcher::on(std::string command, Handler handler) { handlers_[std::move(command)] = std::move(handler); }

bool Dispatcher::has(std::string_view command) const { return handlers_.find(command) != handlers_.end(); }

namespace {

// Builds the message's value like Json::parse, but stops at the first level
// deeper than the limit, and as soon as a top-level "cmd" names a command
// that is not granted, so a refused call is never parsed further.
class BoundedParser {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    BoundedParser(Json& result, const PermissionSet& permissions) : dom_(result, false), permissions_(permissions) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
    // A string at depth 1 after the key "cmd" is the command; the same key inside args lies deeper
    // and does not count. Returning false ends the parse at once.
    bool string(std::string& v) {
        if (depth_ == 1 && commandKey_) {
            command_ = v;
            if (!permissions_.allows(v)) {
                refused_ = true;
                return false;
            }
        }
        return dom_.string(v);
    }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool key(std::string& k) {
        commandKey_ = depth_ == 1 && k == "cmd";
        return dom_.key(k);
    }
    bool end_object() {
        --depth_;
        commandKey_ = false;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    // Not passed on to the tree builder, so after a syntax error the result may be half built;
    // dispatch must look at the return value of sax_parse before using it.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

    bool tooDeep() const { return tooDeep_; }
    bool refused() const { return refused_; }
    const std::string& command() const { return command_; }

private:
    bool enter() {
        // Counted before the tree builder sees the new level: level 32 passes, level 33 ends the
        // parse.
        if (++depth_ > kMaxMessageDepth) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    Dom dom_;
    const PermissionSet& permissions_;
    std::size_t depth_ = 0;
    bool commandKey_ = false;
    bool tooDeep_ = false;
    bool refused_ = false;
    std::string command_;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the \uXXXX escape at text[i] (text[i] == '\\'), or -1.
long escapedUnit(const std::string& text, std::size_t i) {
    // The length test comes first because repairLoneSurrogates also asks about the place after an
    // escape, which may lie past the end of the text.
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        int h = hexValue(text[k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

}  // namespace

void repairLoneSurrogates(std::string& text) {
    // A backslash always starts a two-character escape in valid JSON, so stepping
    // over escapes in pairs never mistakes an escaped backslash for one.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        long unit = escapedUnit(text, i);
        if (unit < 0) {
            ++i;
            continue;
        }
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high) {
            long next = escapedUnit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 11;  // a whole pair
                continue;
            }
        }
        if (high || low) text.replace(i + 2, 4, "fffd");
        i += 5;
    }
}

void Dispatcher::dispatch(std::string_view message, const Reply& reply) const {
    if (message.size() > kMaxMessageBytes) {
        reply.reject("host call too large");
        return;
    }
    std::string text(message);
    repairLoneSurrogates(text);
    Json request;
    BoundedParser parser(request, permissions_);
    bool parsed = Json::sax_parse(text, &parser, nlohmann::detail::input_format_t::json, true);
    // Refusal and excess depth also make sax_parse return false, so they are tested before the
    // malformed case to keep their own messages.
    if (parser.refused()) {
        reply.reject("command not allowed: " + parser.command());
        return;
    }
    if (parser.tooDeep()) {
        reply.reject("host call nested too deeply");
        return;
    }
    if (!parsed || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        reply.reject("malformed host call");
        return;
    }
    std::string command = request["cmd"].get<std::string>();
    if (!permissions_.allows(command)) {
        reply.reject("command not allowed: " + command);
        return;
    }
    Json args = Json::object();
    // Missing or null args become an empty object; any other non-object is passed on and rejected
    // by call.
    if (auto it = request.find("args"); it != request.end() && !it->is_null()) args = std::move(*it);
    call(command, args, reply);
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
    // If the handler had already answered before it threw, State ignores the rejection.
    try {
        handler->second(args, reply);
    } catch (const std::exception& error) {
        reply.reject(error.what());
    } catch (...) {
        reply.reject(command + ": unknown error");
    }
}

}  // namespace veloria
