#pragma once
// The page's network service for CalDAV accounts: it reaches only the origins
// of configured accounts, attaches the account's credentials itself, and keeps
// the password in the platform's secret store, never on disk or in a reply.

#include "core/dispatcher.hpp"
#include "core/services.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veloria {

// scheme://host[:port] with the scheme and host in lower case and the
// scheme's default port left out.
struct Origin {
    std::string scheme;
    std::string host;  // an IPv6 address keeps its brackets
    int port = 0;
    std::string text() const;
    bool operator==(const Origin&) const = default;
};

// The origin of an absolute http(s) URL; nothing for anything else (another
// scheme, user information in the URL, a bad port, control characters).
std::optional<Origin> originOf(std::string_view url);

// Where a redirect's Location leads from `base`: absolute, scheme-relative,
// absolute-path or relative-path; the fragment is dropped.
std::optional<std::string> resolveLocation(std::string_view base, std::string_view location);

// The password crosses the network in clear only to this machine's own
// loopback; every other server must be reached over TLS.
bool isSafeAccountOrigin(const Origin& origin);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string url;
    HeaderList headers;
    std::string body;
    // The SHA-256 fingerprint ("AB:CD:…") of a certificate the user chose to
    // trust for this account although no authority of the system signed it.
    std::string trustedCertificate;
};

struct HttpResponse {
    int status = 0;
    HeaderList headers;  // names in lower case
    std::string body;
};

// Why a request got no HTTP answer. The message is shown to the user through
// the page, which picks its text by the kind.
struct NetworkError : std::runtime_error {
    enum class Kind { Unreachable, Tls, Other } kind;
    // For a certificate the user could choose to trust (valid, but signed by no
    // authority the system knows, or issued for another name): its fingerprint.
    std::string certificate;
    NetworkError(Kind k, const std::string& message, std::string cert = {})
        : std::runtime_error(message), kind(k), certificate(std::move(cert)) {}
};

class HttpPort {
public:
    virtual ~HttpPort() = default;
    // One request, without following redirects, verifying TLS against the
    // system's certificates (or the one certificate the request says the user
    // trusted). Blocking: called off the UI thread. Throws NetworkError.
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

class SecretPort {
public:
    virtual ~SecretPort() = default;
    // Blocking: called off the UI thread. Failures throw std::runtime_error.
    virtual void store(const std::string& account, const std::string& label, const std::string& password) = 0;
    virtual std::optional<std::string> lookup(const std::string& account) = 0;
    virtual void clear(const std::string& account) = 0;
};

struct DavAccount {
    std::string id;
    std::string url;  // where discovery starts
    std::string user;
    std::string trust;  // fingerprint of a certificate the user trusted, or empty
};

// "AB:CD:…": 32 upper-case hex bytes separated by colons.
bool isFingerprint(std::string_view text);

// The configured accounts, kept in one small JSON file (never a password).
class AccountBook {
public:
    explicit AccountBook(std::filesystem::path file);
    const std::vector<DavAccount>& accounts() const { return accounts_; }
    const DavAccount* find(std::string_view id) const;
    void add(DavAccount account);
    bool remove(std::string_view id);
    void setTrust(std::string_view id, std::string fingerprint);

private:
    void save() const;
    std::filesystem::path file_;
    std::vector<DavAccount> accounts_;
};

class DavService {
public:
    DavService(std::filesystem::path accountsFile, HttpPort& http, SecretPort& secrets, TaskPort& tasks);
    ~DavService();
    void registerCommands(Dispatcher& dispatcher);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace veloria
