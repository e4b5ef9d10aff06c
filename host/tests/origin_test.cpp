/*
 * Checks the address rules: which addresses have an origin, where a redirect leads, and which
 * origins may be sent a password. Each test walks a table of literal addresses and prints the
 * failing one. The last test feeds the result of originOf straight into isSafeAccountOrigin, so it
 * relies on the parsing that the first test pins down.
 */
#include "core/dav_service.hpp"

#include <gtest/gtest.h>

namespace veloria {
namespace {

TEST(Origins, AreSchemeHostAndPortWithDefaultsLeftOut) {
    struct Case {
        const char* url;
        // The refused addresses differ from good ones in one part each: user information, a port
        // above 65535, an empty port, a space, no host, another scheme or no scheme.
        const char* origin;  // nullptr: not a usable address
    } cases[] = {
        {"https://Cal.Example.org/dav/", "https://cal.example.org"},
        {"https://cal.example.org:443", "https://cal.example.org"},
        {"HTTP://127.0.0.1:5232/alice/", "http://127.0.0.1:5232"},
        {"http://[::1]:8080/x", "http://[::1]:8080"},
        {"https://cal.example.org?x=1", "https://cal.example.org"},
        {"https://user@cal.example.org/", nullptr},
        {"https://cal.example.org:99999/", nullptr},
        {"https://cal.example.org:/", nullptr},
        {"https://cal.example.org/a b", nullptr},
        {"https:///path", nullptr},
        {"ftp://cal.example.org/", nullptr},
        {"/relative/path", nullptr},
        {"https://cal example.org/", nullptr},
    };
    for (const auto& c : cases) {
        auto origin = originOf(c.url);
        if (c.origin) {
            ASSERT_TRUE(origin) << c.url;
            EXPECT_EQ(origin->text(), c.origin) << c.url;
        } else {
            EXPECT_FALSE(origin) << c.url;
        }
    }
}

TEST(Origins, RedirectTargetsResolveAgainstTheRequest) {
    const char* base = "https://cal.example.org/dav/alice/work/?sync=1";
    struct Case {
        const char* location;
        const char* target;
    } cases[] = {
        {"https://other.example.net/x", "https://other.example.net/x"},
        {"//other.example.net/x", "https://other.example.net/x"},
        {"/remote.php/dav/", "https://cal.example.org/remote.php/dav/"},
        {"home/", "https://cal.example.org/dav/alice/work/home/"},
        {"?page=2", "https://cal.example.org/dav/alice/work/?page=2"},
        {"/x#frag", "https://cal.example.org/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveLocation(base, c.location), c.target) << c.location;
    // A target with a line break gives no result at all.
    EXPECT_FALSE(resolveLocation(base, "/a\r\nb"));
}

TEST(Origins, OnlyTlsOrLoopbackMayCarryAPassword) {
    for (const char* url : {"https://cal.example.org", "http://127.0.0.1:5232", "http://localhost:8000", "http://[::1]"})
        EXPECT_TRUE(isSafeAccountOrigin(*originOf(url))) << url;
    // Being on a private network is not enough, and neither is a host name that merely begins with
    // "127.".
    for (const char* url : {"http://cal.example.org", "http://192.168.1.4", "http://127.example.org"})
        EXPECT_FALSE(isSafeAccountOrigin(*originOf(url))) << url;
}

}  // namespace
}  // namespace veloria
