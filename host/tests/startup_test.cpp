/*
 * Checks how the host starts: runHost builds the configuration on a thread of its own, passes it
 * to the shell callable and turns the outcome into an exit status and an error text. The tests
 * swap in small lambdas for both steps, so no window is needed. The remaining tests fix the window
 * settings and the way locale names become language tags.
 */
#include "core/config.hpp"
#include "core/locale.hpp"
#include "core/startup.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <sstream>

namespace veloria::test {
// Declared by hand, so the signature and namespace must match the definition or the tests will not
// link.
std::span<const EmbeddedFile> fixtureAssets();
}

namespace veloria {
namespace {

// An empty asset table makes the build step fail. The shell step aborts, so reaching it would end
// the process by a signal instead of with a status.
int runWithFailingConfig() {
    return runHost([]() -> AppConfig { return buildAppConfig({}); },
                   [](AppConfig&) -> int { std::abort(); }, std::cerr);
}

TEST(Startup, AConfigurationThatCannotBeBuiltExitsWith101) {
    // The call exits its process, so it runs in a child. The message is matched against that
    // child's error stream, which is why the helper passes std::cerr and not a string stream.
    EXPECT_EXIT(std::exit(runWithFailingConfig()), ::testing::ExitedWithCode(101),
                "failed to build the application configuration: the embedded asset table has no /index.html");
}

TEST(Startup, TheConfigurationIsBuiltOnAThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    bool otherThread = false;
    pthread_t caller = pthread_self();
    std::ostringstream err;
    int status = runHost(
        [&] {
            pthread_attr_t attr;
            // Asks for the attributes of the running thread, not the defaults for new ones. The
            // call fills attr with resources that pthread_attr_destroy must release.
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
            otherThread = !pthread_equal(caller, pthread_self());
            return buildAppConfig(test::fixtureAssets());
        },
        [](AppConfig& config) { return config.window.title == "Veloria Calendar" ? 0 : 7; }, err);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(otherThread);
    // 8u << 20 is 8388608 bytes; a larger stack passes too.
    EXPECT_GE(stack, 8u << 20);
    EXPECT_EQ(err.str(), "");
}

TEST(Startup, AThreadThatCannotStartIsReported) {
    std::ostringstream err;
    bool built = false;
    // A stack of 2^62 bytes cannot be mapped, so the thread is never created and the build step
    // must not run. The message says 8MiB whatever size was asked for.
    int status = runHost([&] { built = true; return buildAppConfig(test::fixtureAssets()); },
                         [](AppConfig&) { return 0; }, err, std::size_t(1) << 62);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(built);
    EXPECT_EQ(err.str(), "unable to create thread with 8MiB stack\n");
}

TEST(Startup, AShellFailureNamesTheProgram) {
    std::ostringstream err;
    int status = runHost([] { return buildAppConfig(test::fixtureAssets()); },
                         [](AppConfig&) -> int { throw std::runtime_error("cannot open the display"); }, err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "error while running Veloria Calendar: cannot open the display\n");
}

TEST(Config, MainWindowSettings) {
    AppConfig config = buildAppConfig(test::fixtureAssets());
    EXPECT_EQ(config.identity.productName, "Veloria Calendar");
    EXPECT_EQ(config.identity.version, "1.0.0");
    EXPECT_EQ(config.identity.identifier, "io.veloria.Calendar");
    EXPECT_EQ(config.window.label, "main");
    EXPECT_EQ(config.window.title, "Veloria Calendar");
    EXPECT_EQ(config.window.url, "veloria://localhost/index.html");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(config.window.size, (LogicalSize{1200, 800}));
    EXPECT_EQ(config.window.minSize, (LogicalSize{860, 580}));
    EXPECT_FALSE(config.window.visible);
    EXPECT_FALSE(config.window.maximized);
    EXPECT_FALSE(config.window.interceptDragDrop);
}

TEST(Locale, LanguageTagsFromLocaleNames) {
    struct Case {
        const char* locale;
        const char* tag;
    };
    for (auto [locale, tag] : {Case{"vi_VN.UTF-8", "vi-VN"}, Case{"vi_VN", "vi-VN"}, Case{"vi", "vi"},
                               Case{"en_GB.ISO-8859-1@euro", "en-GB"}, Case{"C", "en-US"}, Case{"C.UTF-8", "en-US"},
                               Case{"POSIX", "en-US"}, Case{"", "en-US"}})
        EXPECT_EQ(languageTag(locale), tag) << locale;
    // Encodings are cut off first, so the first two names both give "vi-VN" and the next two "vi";
    // repeats are dropped and the first place is kept.
    EXPECT_EQ(preferredLanguages({"vi_VN.UTF-8", "vi_VN", "vi.UTF-8", "vi", "C"}),
              (std::vector<std::string>{"vi-VN", "vi", "en-US"}));
    EXPECT_EQ(preferredLanguages({"C.UTF-8", "C"}), std::vector<std::string>{"en-US"});
    EXPECT_EQ(preferredLanguages({}), std::vector<std::string>{"en-US"});
}

}  // namespace
}  // namespace veloria
