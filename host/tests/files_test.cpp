/*
 * Tests path grants, atomic file writes and Base64, the first two on real files. TempDir gives
 * each test a new folder and deletes it afterwards; PathScopeTest and AtomicWrite are other names
 * for it, which keep the two groups apart in the test output. The scope tests call grant() on one
 * path and then check() on others, because a path is judged by where it really leads and not by
 * its spelling.
 */
#include "core/files.hpp"
#include "core/path_scope.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace veloria {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/veloria-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file when this returns.
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path dir;
};

using PathScopeTest = TempDir;

TEST_F(PathScopeTest, OnlyThePickedFileIsReachable) {
    fs::create_directories(dir / "picked");
    fs::create_directories(dir / "secret");
    put(dir / "secret" / "keys.json", "secret");
    put(dir / "picked" / "events.json", "[]");
    // The link and the linked folder both lead from the granted file's folder to the secret one,
    // so comparing path text alone would not notice them.
    fs::create_symlink(dir / "secret" / "keys.json", dir / "picked" / "link.json");
    fs::create_directory_symlink(dir / "secret", dir / "picked" / "door");

    PathScope scope;
    ASSERT_TRUE(scope.grant(at("picked/events.json")));
    // check() returns the resolved path, so "picked/./events.json" gives the same result.
    EXPECT_EQ(scope.check(at("picked/events.json")), dir / "picked" / "events.json");
    EXPECT_EQ(scope.check(at("picked/./events.json")), dir / "picked" / "events.json");

    for (const std::string& path : {at("picked/other.json"), at("picked/../secret/keys.json"),
                                    at("picked/events.json/../../secret/keys.json"), at("picked/link.json"),
                                    at("picked/door/keys.json"), at("secret/keys.json"), std::string("picked/events.json"),
                                    std::string("events.json"), std::string(""), std::string("/etc/passwd")}) {
        // Uses try and catch because the message matters too: it has to quote the path as it was
        // given, not as it was resolved.
        try {
            scope.check(path);
            ADD_FAILURE() << "allowed: " << path;
        } catch (const ForbiddenPath& error) {
            EXPECT_EQ(std::string(error.what()), "forbidden path: " + path);
        }
    }
}

TEST_F(PathScopeTest, AFileThatBecomesASymlinkLaterIsRefused) {
    PathScope scope;
    ASSERT_TRUE(scope.grant(at("export.json")));  // a save dialog: the file need not exist yet
    put(dir / "outside.json", "x");
    fs::create_symlink(dir / "outside.json", dir / "export.json");
    // The grant was made while the file did not exist. check() has to look at the disk again,
    // since the granted name now leads to another file.
    EXPECT_THROW(scope.check(at("export.json")), ForbiddenPath);
}

TEST_F(PathScopeTest, AGrantThroughASymlinkedFolderCoversTheRealFile) {
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    PathScope scope;
    // The folder part is resolved when the grant is made, although a.json itself does not exist,
    // so the real path is accepted afterwards.
    ASSERT_TRUE(scope.grant(at("alias/a.json")));
    EXPECT_EQ(scope.check(at("real/a.json")), dir / "real" / "a.json");
}

using AtomicWrite = TempDir;

TEST_F(AtomicWrite, CreatesAndReplacesWithExactlyTheBytes) {
    fs::path file = dir / "export.json";
    writeFileAtomic(file, "first");
    EXPECT_EQ(readFile(file), "first");
    // The length is given because of the NUL inside: 3 + 4 + 2 + 1 + 4 makes 14 bytes, and the
    // fifteenth is the literal's own terminator, so the content ends in a NUL as well.
    std::string bytes("\xEF\xBB\xBFline\r\n\0tail", 15);
    writeFileAtomic(file, bytes);
    EXPECT_EQ(readFile(file), bytes);
    writeFileAtomic(file, "");
    EXPECT_EQ(readFile(file), "");
    // One entry in the folder means that no temporary file is left after three writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(AtomicWrite, AFailedWriteLeavesThePreviousFileWhole) {
    fs::path file = dir / "export.json";
    put(file, "previous content");

    // A file-size limit makes the write fail part way, like a full disk.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write returns an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again. The write of 1,048,576 bytes then
    // fails after at most 4096.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(writeFileAtomic(file, std::string(1 << 20, 'x')), std::runtime_error);
    // The limit holds for the whole process, so it is restored before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(readFile(file), "previous content");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "temporary file left behind";
}

TEST_F(AtomicWrite, AMissingFolderIsAnError) {
    // Missing parent folders are not created.
    EXPECT_THROW(writeFileAtomic(dir / "no" / "such" / "file.json", "x"), std::runtime_error);
    EXPECT_THROW(readFile(dir / "absent.json"), std::runtime_error);
}

TEST(Base64, EncodesEveryTailLength) {
    struct Case {
        std::string in, out;
    };
    // One byte left over gives two padding signs ("f"), two give one ("fo"), and none gives no
    // padding ("foo"). The bytes FF FE 00 split into 63, 63, 56 and 0, which is "//4A"; they also
    // show that high bytes are not taken as negative and that a NUL does not end the input.
    for (const auto& [in, out] : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                                  Case{"foobar", "Zm9vYmFy"}, Case{std::string("\xFF\xFE\x00", 3), "//4A"},
                                  Case{"T\xE1\xBA\xBFt", "VOG6v3Q="}})
        EXPECT_EQ(base64Encode(in), out) << in;
}

}  // namespace
}  // namespace veloria
