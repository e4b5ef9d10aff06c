/*
 * Lets the page talk to calendar servers without ever being handed a stored password. Commands
 * check the page's arguments against the account book first, then hand the slow work to a
 * background task that fetches the password, sends the request and answers through the reply.
 * Accounts live in a JSON file and passwords in the secret store, joined by the account id. All
 * commands share one State, where the certificates seen by background requests are kept under a
 * lock until the user decides to trust one. Requests and the redirects they follow must stay on
 * the account's own origin.
 */
#include "core/dav_service.hpp"

#include "core/files.hpp"
#include "core/lock.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <cctype>
#include <random>

namespace veloria {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 0x7f can be in a plain char.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Counts the space as well as the control characters; bytes from 0x80 up pass, because the
// comparison is made unsigned.
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

int defaultPort(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// Scheme and authority ("https://host:port") and the rest ("/path?query").
std::pair<std::string_view, std::string_view> splitPrefix(std::string_view url) {
    auto marker = url.find("://");
    if (marker == std::string_view::npos) return {};
    auto end = url.find_first_of("/?#", marker + 3);
    if (end == std::string_view::npos) return {url, ""};
    return {url.substr(0, end), url.substr(end)};
}

bool validHost(std::string_view host) {
    if (host.empty()) return false;
    // An IPv6 address keeps its brackets, as in "[::1]". Only the characters are checked here, not
    // whether the address is well formed.
    if (host.front() == '[') {
        return host.size() > 2 && host.back() == ']' &&
               std::all_of(host.begin() + 1, host.end() - 1, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
    }
    return std::all_of(host.begin(), host.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_'; });
}

// Methods are matched exactly, so "get" is refused, while header names are lowered before they are
// looked up in the list below.
constexpr std::array kMethods{"GET", "HEAD", "PUT", "DELETE", "PROPFIND", "REPORT", "OPTIONS"};
// What the page may say; the credentials and everything about the connection are the host's.
constexpr std::array kHeaders{"accept", "content-type", "depth", "if-match", "if-none-match", "prefer"};
constexpr int kMaxRedirects = 5;

// Compares names exactly, so a lower-case name is found only if the headers carry it in lower
// case. The first match wins, and the pointer is good only while the list lives.
const std::string* headerValue(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (key == name) return &value;
    return nullptr;
}

// The id is 16 random hex digits. It names the account in the file, its password in the secret
// store and its entry in the map of seen certificates.
std::string newAccountId() {
    std::random_device random;
    std::string id;
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) id += digits[random() % 16];
    return id;
}

std::string stringMember(const Json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) throw std::invalid_argument(std::string("argument ") + name + " must be a string");
    return it->get<std::string>();
}

// The same form goes to the page and into the accounts file, so nothing secret may be added to it.
// An account without a trusted certificate has no "trust" member.
Json accountJson(const DavAccount& account) {
    Json json{{"id", account.id}, {"url", account.url}, {"user", account.user}};
    if (!account.trust.empty()) json["trust"] = account.trust;
    return json;
}

}  // namespace

std::string Origin::text() const {
    return scheme + "://" + host + (port == defaultPort(scheme) ? "" : ":" + std::to_string(port));
}

std::optional<Origin> originOf(std::string_view url) {
    if (hasControl(url)) return std::nullopt;
    auto [prefix, rest] = splitPrefix(url);
    if (prefix.empty()) return std::nullopt;
    auto marker = prefix.find("://");
    Origin origin;
    origin.scheme = lower(prefix.substr(0, marker));
    if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
    std::string_view authority = prefix.substr(marker + 3);
    // Text before an "@" is user information and not the host, so such an address is refused
    // instead of being taken apart.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority, port;
    bool hasPort = false;
    auto close = authority.rfind(']');
    auto colon = authority.rfind(':');
    // Colons inside brackets belong to an IPv6 address. In "[::1]" the last colon lies before the
    // bracket and there is no port; in "[::1]:8080" it lies after, and the port is 8080.
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        hasPort = true;
    }
    if (!validHost(host)) return std::nullopt;
    origin.host = lower(host);
    origin.port = defaultPort(origin.scheme);
    if (hasPort) {
        // At most five digits are let through, so stoi cannot overflow; a value such as 99999 then
        // fails the range test.
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        origin.port = std::stoi(std::string(port));
        if (origin.port < 1 || origin.port > 65535) return std::nullopt;
    }
    return origin;
}

std::optional<std::string> resolveLocation(std::string_view base, std::string_view location) {
    if (hasControl(location) || location.empty()) return std::nullopt;
    location = location.substr(0, location.find('#'));
    // A colon marks a scheme only when it comes before the first slash or question mark, so "/a:b"
    // is still taken as a path. A complete address is returned as it stands, and the caller has to
    // check its origin.
    auto scheme = location.find(':');
    auto firstSpecial = location.find_first_of("/?");
    if (scheme != std::string_view::npos && scheme > 0 && (firstSpecial == std::string_view::npos || scheme < firstSpecial) &&
        std::isalpha(static_cast<unsigned char>(location[0])))
        return std::string(location);
    auto [prefix, rest] = splitPrefix(base);
    if (prefix.empty()) return std::nullopt;
    if (location.starts_with("//")) return std::string(prefix.substr(0, prefix.find("://") + 1)) + std::string(location);
    if (location.front() == '/') return std::string(prefix) + std::string(location);
    std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    if (location.front() == '?') return std::string(prefix) + std::string(path.empty() ? "/" : path) + std::string(location);
    auto slash = path.rfind('/');
    std::string folder = slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
    return std::string(prefix) + folder + std::string(location);
}

bool isFingerprint(std::string_view text) {
    // A SHA-256 fingerprint is 32 pairs of hex digits joined by 31 colons, 95 characters in all,
    // so every third position must hold a colon. Lower-case digits are refused, which leaves one
    // spelling to compare.
    if (text.size() != 32 * 3 - 1) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i % 3 == 2 ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

bool isSafeAccountOrigin(const Origin& origin) {
    if (origin.scheme == "https") return true;
    if (origin.host == "localhost" || origin.host == "[::1]") return true;
    // Plain http is accepted only for this machine. The host must be digits and dots throughout,
    // because a name such as "127.example.com" also starts with "127." but can belong to any
    // server.
    bool dotted = std::all_of(origin.host.begin(), origin.host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    return dotted && origin.host.starts_with("127.");
}

// --- accounts ----------------------------------------------------------------

AccountBook::AccountBook(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return;
    // Parsing is told not to throw: text that is not JSON gives a value that is no object, and the
    // book starts out empty.
    Json stored = Json::parse(readFile(file_), nullptr, false);
    if (!stored.is_object() || !stored["accounts"].is_array()) return;
    for (const auto& entry : stored["accounts"]) {
        if (!entry.is_object() || !entry.value("id", Json()).is_string() || !entry.value("url", Json()).is_string() ||
            !entry.value("user", Json()).is_string())
            continue;
        DavAccount account{entry["id"].get<std::string>(), entry["url"].get<std::string>(), entry["user"].get<std::string>(), {}};
        // A malformed fingerprint is dropped while its account is kept, so that account simply has
        // no trusted certificate.
        if (auto trust = entry.find("trust"); trust != entry.end() && trust->is_string() && isFingerprint(trust->get<std::string>()))
            account.trust = trust->get<std::string>();
        accounts_.push_back(std::move(account));
    }
}

const DavAccount* AccountBook::find(std::string_view id) const {
    auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const DavAccount& a) { return a.id == id; });
    // The pointer leads into the vector, so adding or removing an account can invalidate it; copy
    // the account if it is needed for longer.
    return it == accounts_.end() ? nullptr : &*it;
}

void AccountBook::add(DavAccount account) {
    accounts_.push_back(std::move(account));
    save();
}

bool AccountBook::remove(std::string_view id) {
    auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const DavAccount& a) { return a.id == id; });
    // An unknown id leaves the file untouched.
    if (it == accounts_.end()) return false;
    accounts_.erase(it);
    save();
    return true;
}

void AccountBook::setTrust(std::string_view id, std::string fingerprint) {
    auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const DavAccount& a) { return a.id == id; });
    if (it == accounts_.end()) return;
    it->trust = std::move(fingerprint);
    save();
}

void AccountBook::save() const {
    Json list = Json::array();
    for (const auto& account : accounts_) list.push_back(accountJson(account));
    // The folder may not exist when the first account is saved.
    std::filesystem::create_directories(file_.parent_path());
    writeFileAtomic(file_, Json{{"accounts", list}}.dump(2) + "\n");
}

// --- the service ---------------------------------------------------------------

struct DavService::State {
    // The book has no lock of its own. Background work must not touch it: that work gets a copied
    // account, and the book is read and changed only in the command handlers and the follow-up
    // steps.
    AccountBook book;
    // The ports are held by reference while handlers and queued tasks share ownership of the
    // State, so the ports must outlive those tasks and not just the service.
    HttpPort& http;
    SecretPort& secrets;
    TaskPort& tasks;
    // The certificate each account's server last showed that the system did not
    // trust: the only one the user can be asked to trust. Written off the UI thread.
    Lock seenLock;
    // Maps an account id to one fingerprint, replaced at each new sighting. It is not saved, so
    // after a restart a request must meet the certificate again before it can be trusted.
    std::map<std::string, std::string> seen;

    State(AccountBook b, HttpPort& h, SecretPort& s, TaskPort& t) : book(std::move(b)), http(h), secrets(s), tasks(t) {}
};

DavService::DavService(std::filesystem::path accountsFile, HttpPort& http, SecretPort& secrets, TaskPort& tasks)
    : state_(std::make_shared<State>(AccountBook(std::move(accountsFile)), http, secrets, tasks)) {}

DavService::~DavService() = default;

namespace {

struct Outcome {
    bool ok = false;
    std::string text;
};

// Sends one page request with the account's credentials, following redirects
// only while they stay on the account's origin.
// `untrusted` hears of a certificate the user could be asked to trust.
std::string perform(HttpPort& http, SecretPort& secrets, const DavAccount& account, HttpRequest request,
                    const std::function<void(const std::string&)>& untrusted) {
    // Looked up anew for every request and not kept in the State.
    std::optional<std::string> password = secrets.lookup(account.id);
    if (!password) throw std::runtime_error("no password: the keyring holds no password for this account");
    // Added once, before the loop, so each redirect hop carries it as well. That is why the origin
    // has to be checked before the request goes out again.
    request.headers.emplace_back("Authorization", "Basic " + base64Encode(account.user + ":" + *password));
    request.trustedCertificate = account.trust;
    const Origin home = *originOf(account.url);
    // Ends only by returning an answer or by throwing.
    for (int hop = 0;; ++hop) {
        HttpResponse response;
        try {
            response = http.send(request);
        } catch (const NetworkError& error) {
            if (error.certificate.empty()) throw;
            // Recorded before the throw, so the fingerprint is already known when the page comes
            // back asking to trust it.
            untrusted(error.certificate);
            // The page reads the fingerprint from here to ask the user.
            throw NetworkError(error.kind, std::string(error.what()) + "; certificate SHA-256 " + error.certificate, error.certificate);
        }
        const std::string* location = headerValue(response.headers, "location");
        bool redirect = response.status == 301 || response.status == 302 || response.status == 303 ||
                        response.status == 307 || response.status == 308;
        // A redirect status without a location goes to the page as an ordinary answer, and so does
        // 304, which is not in the list above.
        if (!redirect || !location) {
            // Only 401 becomes an error; other failures, such as 404 or 412, reach the page as a
            // status it can act on.
            if (response.status == 401) throw std::runtime_error("unauthorized: the server refused the user name or password");
            Json headers = Json::object();
            for (const auto& [name, value] : response.headers) {
                // A name seen for the first time starts out as null and takes the value as it is;
                // a repeated one is joined, so "1" and "2" become "1, 2".
                auto& slot = headers[name];
                slot = slot.is_string() ? Json(slot.get<std::string>() + ", " + value) : Json(value);
            }
            Json answer{{"status", response.status}, {"url", request.url}, {"headers", headers}, {"body", response.body}};
            // Bytes that are not valid UTF-8 are replaced, because dump would otherwise throw and
            // the whole answer would be lost.
            return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        // Hops count from 0, so at most six requests are sent: the first and five redirects.
        if (hop == kMaxRedirects) throw std::runtime_error("too many redirects");
        // Relative targets are resolved against the address of the current hop, not the one the
        // page asked for.
        std::optional<std::string> next = resolveLocation(request.url, *location);
        std::optional<Origin> target = next ? originOf(*next) : std::nullopt;
        if (!target) throw std::runtime_error("malformed response: a redirect to an unusable address");
        // Must come before the address is replaced, because the next send would carry the password
        // to the new origin.
        if (!(*target == home)) throw std::runtime_error("redirect refused: the server sent the request on to " + target->text());
        request.url = *next;
        // Status 303 asks for the result to be fetched with GET, so the body goes, and the content
        // type that described it. The other redirects keep method and body, so a PROPFIND stays a
        // PROPFIND. Names are lowered because the page's own spelling was kept.
        if (response.status == 303 && request.method != "HEAD") {
            request.method = "GET";
            request.body.clear();
            std::erase_if(request.headers, [](const auto& h) { return lower(h.first) == "content-type"; });
        }
    }
}

// Builds the request from the page's arguments and throws std::invalid_argument at the first one
// that is not allowed. It runs before any background work starts, so a refused request never
// reaches the password.
HttpRequest requestArg(const Json& args, const DavAccount& account) {
    HttpRequest request;
    request.method = stringMember(args, "method");
    if (std::find(kMethods.begin(), kMethods.end(), request.method) == kMethods.end())
        throw std::invalid_argument("method not allowed: " + request.method);
    request.url = stringMember(args, "url");
    std::optional<Origin> origin = originOf(request.url);
    if (!origin || !(*origin == *originOf(account.url)))
        throw std::invalid_argument("forbidden origin: " + (origin ? origin->text() : request.url));
    if (auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
        if (!headers->is_object()) throw std::invalid_argument("argument headers must be an object");
        for (const auto& [name, value] : headers->items()) {
            if (std::find(kHeaders.begin(), kHeaders.end(), lower(name)) == kHeaders.end())
                throw std::invalid_argument("header not allowed: " + name);
            if (!value.is_string()) throw std::invalid_argument("header " + name + " must be a string");
            std::string text = value.get<std::string>();
            // The length is given explicitly because the set contains a NUL, at which a view made
            // from the bare literal would end. A line break in a value could start a header of its
            // own and so get round the list of allowed names.
            if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
                throw std::invalid_argument("header " + name + " has a line break");
            request.headers.emplace_back(name, std::move(text));
        }
    }
    if (auto body = args.find("body"); body != args.end() && !body->is_null()) {
        if (!body->is_string()) throw std::invalid_argument("argument body must be a string");
        request.body = body->get<std::string>();
    }
    return request;
}

// Runs `work` off the UI thread; its text answers the page, a throw rejects.
void inBackground(TaskPort& tasks, const Reply& reply, std::function<std::string()> work,
                  std::function<void(Outcome&)> then = {}) {
    // Shared by both callbacks: the first fills it in and the second reads it to answer the page.
    auto outcome = std::make_shared<Outcome>();
    tasks.runInBackground(
        [outcome, work = std::move(work)] {
            try {
                outcome->text = work();
                outcome->ok = true;
            } catch (const std::exception& error) {
                outcome->text = error.what();
            }
        },
        [outcome, reply, then = std::move(then)] {
            // The follow-up runs only after the work succeeded. If it throws, the outcome turns
            // into a failure, so the page never hears of success for a change that was not saved.
            if (outcome->ok && then) {
                try {
                    then(*outcome);
                } catch (const std::exception& error) {
                    *outcome = {false, error.what()};
                }
            }
            outcome->ok ? reply.resolveText(outcome->text) : reply.reject(outcome->text);
        });
}

}  // namespace

// Each handler captures the shared state and not the service itself, so tasks still running when
// the service is destroyed keep the data they use.
void DavService::registerCommands(Dispatcher& d) {
    d.on("dav.accounts", [state = state_](const Json&, const Reply& reply) {
        Json list = Json::array();
        for (const auto& account : state->book.accounts()) list.push_back(accountJson(account));
        reply.resolve(list);
    });
    d.on("dav.addAccount", [state = state_](const Json& args, const Reply& reply) {
        DavAccount account{newAccountId(), stringMember(args, "url"), stringMember(args, "user"), {}};
        std::string password = stringMember(args, "password");
        std::optional<Origin> origin = originOf(account.url);
        if (!origin) throw std::invalid_argument("bad address: the server address must start with https://");
        if (!isSafeAccountOrigin(*origin))
            throw std::invalid_argument("insecure address: the password may only be sent over https");
        if (account.user.empty() || password.empty()) throw std::invalid_argument("missing user name or password");
        std::string label = "Veloria Calendar: " + account.user + " at " + origin->text();
        // The password is stored before the account enters the book, so a failing secret store
        // leaves no listed account without a password.
        inBackground(state->tasks, reply, [state, account, label, password] {
            state->secrets.store(account.id, label, password);
            return accountJson(account).dump();
        }, [state, account](Outcome&) { state->book.add(account); });
    });
    d.on("dav.removeAccount", [state = state_](const Json& args, const Reply& reply) {
        std::string id = stringMember(args, "id");
        if (!state->book.find(id)) throw std::invalid_argument("unknown account");
        // The password is cleared first. If that fails the account stays in the book, and removing
        // it can be tried again.
        inBackground(state->tasks, reply, [state, id] {
            state->secrets.clear(id);
            // The reply takes JSON text here, so this is the null that other commands send with
            // resolve(nullptr).
            return std::string("null");
        }, [state, id](Outcome&) { state->book.remove(id); });
    });
    // Trusting is explicit and narrow: only the certificate this account's server
    // was last seen to present, and only for this account.
    d.on("dav.trustCertificate", [state = state_](const Json& args, const Reply& reply) {
        std::string id = stringMember(args, "account");
        std::string fingerprint = stringMember(args, "fingerprint");
        if (!state->book.find(id)) throw std::invalid_argument("unknown account");
        {
            // Held only for the comparison and released before setTrust writes the file, so a
            // background request that reports a certificate does not wait for the disk.
            Held held(state->seenLock);
            auto seen = state->seen.find(id);
            if (seen == state->seen.end() || seen->second != fingerprint)
                throw std::invalid_argument("certificate not seen: the server did not present this certificate");
        }
        state->book.setTrust(id, fingerprint);
        reply.resolve(nullptr);
    });
    d.on("dav.request", [state = state_](const Json& args, const Reply& reply) {
        const DavAccount* found = state->book.find(stringMember(args, "account"));
        if (!found) throw std::invalid_argument("unknown account");
        // Copied because the pointer into the book may be invalid by the time the task runs. A
        // request already under way therefore keeps the trust setting it started with.
        DavAccount account = *found;
        HttpRequest request = requestArg(args, account);
        inBackground(state->tasks, reply, [state, account, request = std::move(request)] {
            // Capturing by reference works because perform calls this only while it runs, when the
            // task that owns both objects is still alive.
            return perform(state->http, state->secrets, account, request, [&state, &account](const std::string& fingerprint) {
                Held held(state->seenLock);
                state->seen[account.id] = fingerprint;
            });
        });
    });
}

}  // namespace veloria
