/*
 * Checks the embedded asset table against the folder of fixture files on disk. The table tests
 * build an AssetTable over the span from fixtureAssets(), then look paths up through find(), which
 * gives a body and a content type, or through entry(), which gives the stored record with its
 * compressed bytes. VELORIA_FIXTURE_DIR must name the folder the span was made from, or the byte
 * comparison fails.
 */
#include "core/assets.hpp"
#include "core/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace veloria::test {
std::span<const EmbeddedFile> fixtureAssets();
}

namespace veloria {
namespace {

namespace fs = std::filesystem;

TEST(AssetTable, EveryFileOfTheBuiltFolderComesBackByteForByte) {
    AssetTable table(test::fixtureAssets());
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(VELORIA_FIXTURE_DIR)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        // Keys are the path below the fixture folder with forward slashes and a leading slash, so
        // assets/a.js is looked up as /assets/a.js.
        std::string key = "/" + fs::relative(entry.path(), VELORIA_FIXTURE_DIR).generic_string();
        auto asset = table.find(key);
        ASSERT_TRUE(asset) << key;
        EXPECT_EQ(asset->body, readFile(entry.path())) << key;
        EXPECT_EQ(asset->contentType, contentTypeFor(key)) << key;
    }
    // The loop proves that the files on disk are in the table; equal counts then rule out extra
    // entries.
    EXPECT_EQ(files, table.size());
}

TEST(AssetTable, TextIsStoredBrotliCompressed) {
    AssetTable table(test::fixtureAssets());
    const EmbeddedFile* page = table.entry("/index.html");
    ASSERT_NE(page, nullptr);
    EXPECT_LT(page->size, page->decodedSize);
    // Half of the compressed stream cannot yield decodedSize bytes, so it has to throw instead of
    // returning a short body.
    EXPECT_THROW(decompressBrotli({page->data, page->size / 2}, page->decodedSize), std::runtime_error);
}

TEST(AssetTable, ContentTypeFollowsTheExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    // The extension is matched without regard to case (.SVG), and a dot in a folder name does not
    // count: /dir.js/file has no extension.
    for (auto [path, type] : {Case{"/index.html", "text/html"}, Case{"/assets/index-AbC_12.js", "text/javascript"},
                              Case{"/assets/index-AbC_12.css", "text/css"}, Case{"/icon.png", "image/png"},
                              Case{"/logo.SVG", "image/svg+xml"}, Case{"/data.json", "application/json"},
                              Case{"/assets/blob.bin", "application/octet-stream"},
                              Case{"/README", "application/octet-stream"}, Case{"/dir.js/file", "application/octet-stream"}})
        EXPECT_EQ(contentTypeFor(path), type) << path;
}

TEST(AssetTable, UnknownPathsAreNotFound) {
    AssetTable table(test::fixtureAssets());
    // Keys match exactly: a missing leading slash, other case or a ".." that would lead back to a
    // real file all find nothing.
    for (const char* path : {"/missing.js", "/assets/", "/assets/index-Fx1.js.map", "index.html", "/../index.html",
                             "/assets/../index.html", "/INDEX.HTML"})
        EXPECT_FALSE(table.find(path)) << path;
}

TEST(AssetTable, RootQueryAndFragmentLeadToThePage) {
    AssetTable table(test::fixtureAssets());
    for (const char* path : {"/", "/index.html?lang=vi", "/index.html#top"}) {
        auto asset = table.find(path);
        ASSERT_TRUE(asset) << path;
        EXPECT_EQ(asset->contentType, "text/html");
        EXPECT_NE(asset->body.find("Fixture page"), std::string::npos);
    }
}

}  // namespace
}  // namespace veloria
