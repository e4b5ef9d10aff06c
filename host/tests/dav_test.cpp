// The DAV service against real peers started by dav_test.sh: radicale, a
// redirecting and TLS peer, and gnome-keyring in the test's own session bus.
#include "fakes.hpp"

#include "core/dav_service.hpp"
#include "core/files.hpp"
#include "gtk/net.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace veloria {
namespace {

using namespace veloria::test;
namespace fs = std::filesystem;

// Throws on an unset variable, because building a std::string from a null pointer is undefined
// behaviour, and an empty value would only fail later with a less clear message.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) throw std::runtime_error(std::string("run through dav_test.sh: ") + name + " is not set");
    return value;
}

// Lines end in CRLF, as iCalendar requires. X-KEEP-ME is a non-standard property that
// WritesAreConditional looks for after the round trip, to see that the event text comes back with
// it.
const char* kEvent =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:standup-1\r\n"
    "DTSTAMP:20261214T090000Z\r\nDTSTART:20261214T093000Z\r\nSUMMARY:Standup\r\nX-KEEP-ME:yes\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// Joins DavService to a real HTTP client and a real keyring, while InlineTasks runs background
// work on the calling thread. The accounts file under XDG_DATA_HOME and the keyring outlive a
// single test, and some tests count the listed accounts, so a test that adds an account must
// remove it before it ends.
class DavCalls : public ::testing::Test {
protected:
    DavCalls()
        : profile(fs::path(env("XDG_DATA_HOME")) / appIdentity().identifier),
          http(gtk::makeHttpClient(appIdentity())),
          keyring(gtk::makeKeyring(appIdentity())),
          service(profile / "accounts.json", *http, *keyring, tasks),
          dispatcher(mainWindowPermissions()) {
        service.registerCommands(dispatcher);
    }

    // Sends one command as JSON and returns its answer. The callback writes to a local variable,
    // so the reply has to arrive before dispatch() returns; the answered check reports a command
    // that did not reply in time.
    Outcome call(const std::string& cmd, const Json& args = Json::object()) {
        Outcome outcome;
        dispatcher.dispatch(Json{{"cmd", cmd}, {"args", args}}.dump(),
                            Reply([&](bool ok, const std::string& text) { outcome = {true, ok, text}; }));
        EXPECT_TRUE(outcome.answered) << cmd;
        return outcome;
    }
    // Returns the new account's id, or an empty string after recording a failure. Adding succeeds
    // even with a wrong password or a server that is down, as other tests here rely on; such
    // trouble shows only at the first request.
    std::string addAccount(const std::string& url, const std::string& password = env("VELORIA_TEST_PASSWORD")) {
        Outcome added = call("dav.addAccount", {{"url", url}, {"user", env("VELORIA_TEST_USER")}, {"password", password}});
        EXPECT_TRUE(added.ok) << added.text;
        return added.ok ? Json::parse(added.text)["id"].get<std::string>() : "";
    }
    Outcome request(const std::string& account, const std::string& method, const std::string& url,
                    Json headers = Json::object(), const std::string& body = "") {
        return call("dav.request", {{"account", account}, {"method", method}, {"url", url}, {"headers", headers}, {"body", body}});
    }
    // Parses a resolved reply. A rejected one records a failure and becomes an empty object, so
    // that a later look at a field such as "status" compares against null and fails instead of
    // parsing error text as JSON.
    static Json answer(const Outcome& outcome) {
        EXPECT_TRUE(outcome.ok) << outcome.text;
        return outcome.ok ? Json::parse(outcome.text) : Json::object();
    }

    fs::path profile;
    // http, keyring and tasks must stay declared before service: members are built in declaration
    // order, and the constructor of service is handed all three.
    std::unique_ptr<HttpPort> http;
    std::unique_ptr<SecretPort> keyring;
    InlineTasks tasks;
    DavService service;
    Dispatcher dispatcher;
};

TEST_F(DavCalls, AnAccountKeepsItsPasswordInTheKeyringOnly) {
    std::string id = addAccount(env("VELORIA_TEST_DAV") + "/");
    Json listed = answer(call("dav.accounts"));
    ASSERT_EQ(listed.size(), 1u);
    // Compares the whole object, so a password or any other additional field in the listing would
    // fail here.
    EXPECT_EQ(listed[0], (Json{{"id", id}, {"url", env("VELORIA_TEST_DAV") + "/"}, {"user", env("VELORIA_TEST_USER")}}));
    EXPECT_TRUE(keyring->lookup(id) == env("VELORIA_TEST_PASSWORD"));
    EXPECT_EQ(readFile(profile / "accounts.json").find(env("VELORIA_TEST_PASSWORD")), std::string::npos);

    // Another run of the service reads the same account back.
    InlineTasks otherTasks;
    // The second service gets its own tasks and dispatcher. What it shares with the first is the
    // accounts file, the HTTP client and the keyring, so the listing has to come from what was
    // stored, not from the first service's memory.
    DavService again(profile / "accounts.json", *http, *keyring, otherTasks);
    Dispatcher otherDispatcher(mainWindowPermissions());
    again.registerCommands(otherDispatcher);
    Outcome reread;
    otherDispatcher.dispatch(R"({"cmd":"dav.accounts","args":{}})", Reply([&](bool ok, const std::string& text) { reread = {true, ok, text}; }));
    EXPECT_EQ(Json::parse(reread.text), listed);

    Outcome removed = call("dav.removeAccount", {{"id", id}});
    EXPECT_TRUE(removed.ok) << removed.text;
    // Removing the account has to remove its secret as well, or the password would stay in the
    // keyring with no account that refers to it.
    EXPECT_FALSE(keyring->lookup(id).has_value());
    EXPECT_EQ(answer(call("dav.accounts")).size(), 0u);
}

TEST_F(DavCalls, DiscoveryFollowsTheServersRedirectWithinItsOrigin) {
    std::string id = addAccount(env("VELORIA_TEST_DAV") + "/");
    // Depth 0 asks about the addressed resource alone, not its children. The request goes to
    // /.well-known/caldav, which the server redirects.
    Json found = answer(request(id, "PROPFIND", env("VELORIA_TEST_DAV") + "/.well-known/caldav", {{"Depth", "0"}},
                                "<?xml version=\"1.0\"?><propfind xmlns=\"DAV:\"><prop><current-user-principal/></prop></propfind>"));
    EXPECT_EQ(found["status"], 207);
    // The answer's url is the address where the redirect ended, the server's root, not the one
    // that was asked for.
    EXPECT_EQ(found["url"], env("VELORIA_TEST_DAV") + "/");
    EXPECT_NE(found["body"].get<std::string>().find("/" + env("VELORIA_TEST_USER") + "/"), std::string::npos) << found["body"];
    call("dav.removeAccount", {{"id", id}});
}

TEST_F(DavCalls, WritesAreConditional) {
    std::string id = addAccount(env("VELORIA_TEST_DAV") + "/");
    std::string item = env("VELORIA_TEST_DAV") + "/" + env("VELORIA_TEST_USER") + "/work/standup-1.ics";
    // "If-None-Match: *" lets a PUT succeed only while nothing exists at the address. The first
    // PUT therefore creates the item with 201, and the same PUT again gets 412 instead of
    // overwriting it.
    Json created = answer(request(id, "PUT", item, {{"Content-Type", "text/calendar; charset=utf-8"}, {"If-None-Match", "*"}}, kEvent));
    EXPECT_EQ(created["status"], 201);
    Json again = answer(request(id, "PUT", item, {{"Content-Type", "text/calendar; charset=utf-8"}, {"If-None-Match", "*"}}, kEvent));
    EXPECT_EQ(again["status"], 412);

    Json fetched = answer(request(id, "GET", item));
    EXPECT_EQ(fetched["status"], 200);
    EXPECT_NE(fetched["body"].get<std::string>().find("X-KEEP-ME:yes"), std::string::npos);
    // Header names are read in lower case from the answer. The ETag is needed below as the proof
    // of which version the delete refers to.
    std::string etag = fetched["headers"]["etag"].get<std::string>();
    ASSERT_FALSE(etag.empty());

    // A stale tag must leave the item in place, and only the current one deletes it. The 412
    // passes through answer(), so an HTTP error status like this one still resolves the call and
    // is left for the caller to read.
    EXPECT_EQ(answer(request(id, "DELETE", item, {{"If-Match", "\"stale\""}}))["status"], 412);
    int deleted = answer(request(id, "DELETE", item, {{"If-Match", etag}}))["status"];
    // Servers may confirm a delete with a body (200) or without one (204).
    EXPECT_TRUE(deleted == 200 || deleted == 204) << deleted;
    EXPECT_EQ(answer(request(id, "GET", item))["status"], 404);
    call("dav.removeAccount", {{"id", id}});
}

// The account is added without complaint, and the first request finds the password wrong. Unlike
// the 412 and 404 in WritesAreConditional, this rejects the call, with a text that starts with a
// fixed prefix.
TEST_F(DavCalls, AWrongPasswordIsAClearError) {
    std::string id = addAccount(env("VELORIA_TEST_DAV") + "/", "not-the-password");
    Outcome refused = request(id, "PROPFIND", env("VELORIA_TEST_DAV") + "/", {{"Depth", "0"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with("unauthorized:")) << refused.text;
    call("dav.removeAccount", {{"id", id}});
}

TEST_F(DavCalls, RequestsOutsideTheAccountAreRefusedBeforeAnythingIsSent) {
    std::string id = addAccount(env("VELORIA_TEST_DAV") + "/");
    std::string dav = env("VELORIA_TEST_DAV");
    // Each case departs from an acceptable request in one respect, so the expected error shows
    // which rule refused it. The peer differs from the account's server by port, which is part of
    // the origin. The Depth value with a line break would otherwise put a second header into the
    // request.
    struct Case {
        const char* what;
        Json args;
        const char* error;
    } cases[] = {
        {"another port", {{"account", id}, {"method", "GET"}, {"url", env("VELORIA_TEST_PEER") + "/"}}, "forbidden origin: "},
        {"another host", {{"account", id}, {"method", "GET"}, {"url", "https://example.org/"}}, "forbidden origin: "},
        {"user information", {{"account", id}, {"method", "GET"}, {"url", "http://x@" + dav.substr(7) + "/"}}, "forbidden origin: "},
        {"another scheme", {{"account", id}, {"method", "GET"}, {"url", "file:///etc/passwd"}}, "forbidden origin: "},
        {"a method of no use", {{"account", id}, {"method", "POST"}, {"url", dav + "/"}}, "method not allowed: "},
        {"credentials from the page", {{"account", id}, {"method", "GET"}, {"url", dav + "/"}, {"headers", {{"Authorization", "Basic eDp5"}}}}, "header not allowed: "},
        {"a header split in two", {{"account", id}, {"method", "GET"}, {"url", dav + "/"}, {"headers", {{"Depth", "0\r\nX-Evil: 1"}}}}, "header Depth has a line break"},
        {"an unknown account", {{"account", "nobody"}, {"method", "GET"}, {"url", dav + "/"}}, "unknown account"},
    };
    for (const auto& c : cases) {
        Outcome refused = call("dav.request", c.args);
        EXPECT_FALSE(refused.ok) << c.what;
        // The expected text may stand anywhere in the message, since some errors go on to name the
        // refused value.
        EXPECT_TRUE(refused.text.find(c.error) != std::string::npos) << c.what << ": " << refused.text;
    }
    call("dav.removeAccount", {{"id", id}});
}

TEST_F(DavCalls, RedirectsStayOnTheAccountsOrigin) {
    std::string peer = env("VELORIA_TEST_PEER");
    // Here the peer is the account's own server, so its redirects are judged against the peer's
    // origin, and the DAV server counts as foreign.
    std::string id = addAccount(peer + "/");
    Json inside = answer(request(id, "GET", peer + "/same"));
    // /same redirects to /inside on the same origin. The body shows that the credentials were sent
    // again with the second request.
    EXPECT_EQ(inside["url"], peer + "/inside");
    EXPECT_EQ(inside["body"], "inside, signed in");

    Outcome away = request(id, "GET", peer + "/away");
    EXPECT_FALSE(away.ok);
    // The refusal names the origin the server pointed to, without a path, and the call fails
    // instead of returning the redirect itself.
    EXPECT_EQ(away.text, "redirect refused: the server sent the request on to " + env("VELORIA_TEST_DAV"));
    Outcome loop = request(id, "GET", peer + "/loop");
    // A redirect that leads back to itself stays within the origin, so only a limit on the number
    // of hops ends it.
    EXPECT_EQ(loop.text, "too many redirects");
    call("dav.removeAccount", {{"id", id}});
}

TEST_F(DavCalls, NetworkFailuresSayWhatWentWrong) {
    // Both accounts can be added although neither server is usable. The prefixes then tell the two
    // failures apart: "tls: " for a refused certificate, "unreachable: " when no connection is
    // made.
    std::string untrusted = addAccount(env("VELORIA_TEST_TLS") + "/");
    Outcome tls = request(untrusted, "GET", env("VELORIA_TEST_TLS") + "/");
    EXPECT_FALSE(tls.ok);
    EXPECT_TRUE(tls.text.starts_with("tls: ")) << tls.text;

    std::string closed = addAccount(env("VELORIA_TEST_CLOSED") + "/");
    Outcome down = request(closed, "GET", env("VELORIA_TEST_CLOSED") + "/");
    EXPECT_FALSE(down.ok);
    EXPECT_TRUE(down.text.starts_with("unreachable: ")) << down.text;
    call("dav.removeAccount", {{"id", untrusted}});
    call("dav.removeAccount", {{"id", closed}});
}

TEST_F(DavCalls, AnUntrustedCertificateIsUsedOnlyOnceTheUserTrustsExactlyThatOne) {
    const std::string server = env("VELORIA_TEST_TLS") + "/";
    const std::string fingerprint = env("VELORIA_TEST_TLS_FINGERPRINT");
    std::string id = addAccount(server);
    // A second account on the same server shows that a certificate is remembered for each account,
    // not for the server.
    std::string other = addAccount(server);
    auto trust = [&](const std::string& account, const std::string& print) {
        return call("dav.trustCertificate", {{"account", account}, {"fingerprint", print}});
    };
    // Nothing can be trusted before the server has shown it.
    EXPECT_TRUE(trust(id, fingerprint).text.starts_with("certificate not seen:"));

    Outcome refused = request(id, "GET", server);
    ASSERT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with("tls: ")) << refused.text;
    // The refusal ends with the fingerprint, which is the value dav.trustCertificate expects back.
    // This refused request is also what makes the certificate count as seen for this account.
    EXPECT_TRUE(refused.text.ends_with("; certificate SHA-256 " + fingerprint)) << refused.text;

    std::string wrong = fingerprint;
    // Swaps the first character for another hex digit, so the value keeps its form and differs
    // from the seen one in a single place: "A1" becomes "B1", and "01" becomes "A1".
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    EXPECT_TRUE(trust(id, wrong).text.starts_with("certificate not seen:"));
    EXPECT_TRUE(trust(other, fingerprint).text.starts_with("certificate not seen:"));  // shown to another account
    EXPECT_TRUE(trust(id, fingerprint).ok);
    // The same request that was refused above now goes through, with the credentials sent.
    EXPECT_EQ(answer(request(id, "GET", server))["body"], "inside, signed in");

    // Kept across a restart, beside the account.
    EXPECT_NE(readFile(profile / "accounts.json").find(fingerprint), std::string::npos);
    // This service has seen no certificate itself, so its request can succeed only through the
    // fingerprint stored in accounts.json. It has to be created after the trust call has written
    // that file.
    DavService again(profile / "accounts.json", *http, *keyring, tasks);
    Dispatcher restarted(mainWindowPermissions());
    again.registerCommands(restarted);
    Outcome fetched;
    restarted.dispatch(Json{{"cmd", "dav.request"}, {"args", {{"account", id}, {"method", "GET"}, {"url", server}}}}.dump(),
                       Reply([&](bool ok, const std::string& text) { fetched = {true, ok, text}; }));
    EXPECT_TRUE(fetched.ok) << fetched.text;
    call("dav.removeAccount", {{"id", id}});
    call("dav.removeAccount", {{"id", other}});
}

TEST_F(DavCalls, APasswordGoesInClearOnlyToThisMachine) {
    // Plain http to a host other than this machine is refused when the account is added, before
    // any request could carry the password. The other tests may use http because their servers run
    // locally.
    Outcome refused = call("dav.addAccount", {{"url", "http://calendar.example.org/dav/"}, {"user", "a"}, {"password", "b"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with("insecure address:")) << refused.text;
    // The refused account must not be left behind in the list.
    EXPECT_EQ(answer(call("dav.accounts")).size(), 0u);
}

}  // namespace
}  // namespace veloria
