/*
 * Tests the asset generator on two levels: its functions called directly with small tables of
 * cases, and two generated tables compared with the folders they were built from. For the second
 * level, expect_table_matches_folder walks the folder on disk, replaces the placeholder itself and
 * gets its hashes from GLib, so the expected values do not pass through the generator's own code.
 * The folder and address macros must therefore name the same inputs the tables were generated
 * with. The last test pins the exact product content and is skipped when another content folder
 * was used.
 */
#include "gen_assets.hpp"

#include <brotli/decode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pane/assets.hpp"

namespace gen_assets_test {
// Both are defined by generated sources, so the namespace, names and return type here must agree
// with the qualified names given to the generator and with what render_table writes.
const pane::AssetTable& product_assets();
const pane::AssetTable& sample_assets();
}  // namespace gen_assets_test

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Binary mode keeps line ends and other bytes unchanged, which the byte-for-byte comparisons below
// depend on.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Worked out here independently of hash_source: hex digest back to bytes, then Base64.
std::string expected_hash_source(std::string_view content) {
  // GLib allocates both this string and the Base64 one, so each is released with g_free once its
  // content has been used.
  char* hex = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(content.data()), content.size());
  std::vector<guchar> digest;
  // Two digits make one byte, high digit first: "ba" gives 11 * 16 + 10 = 186. The 64 digits of a
  // SHA-256 become 32 bytes.
  for (const char* p = hex; p[0] && p[1]; p += 2)
    digest.push_back(
        static_cast<guchar>(g_ascii_xdigit_value(p[0]) * 16 + g_ascii_xdigit_value(p[1])));
  g_free(hex);
  char* base64 = g_base64_encode(digest.data(), digest.size());
  std::string out = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return out;
}

// The rejected addresses lack an absolute http(s) scheme, have an empty host, or hold a character
// that cannot stand as it is in both places the address goes: quotes, angle brackets, a backslash,
// a space, a line break, a non-ASCII byte, or the ampersand that starts a character reference in
// HTML. Queries and fragments are accepted.
TEST(GenAssets, ChatUrlMustBeSafeToEmbed) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://vorix.tolvane.com/chat.html", true},
      {"http://127.0.0.1:47801/chat.html", true},
      {"https://example.com/chat.html?room=1#top", true},
      {"https://example.com", true},
      {"", false},
      {"chat.html", false},
      {"ftp://example.com/chat.html", false},
      {"javascript:alert(1)", false},
      {"https:///chat.html", false},
      {"https://example.com/\"onload=\"x", false},
      {"https://example.com/');alert(1);//", false},
      {"https://example.com/</script><script>", false},
      {"https://example.com/a b", false},
      {"https://example.com/a\\b", false},
      {"https://example.com/?a=1&copy=2", false},
      {"https://example.com/caf\xC3\xA9", false},
      {"https://example.com/\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.accepted) {
      EXPECT_NO_THROW(gen_assets::check_chat_url(c.url));
    } else {
      EXPECT_THROW(gen_assets::check_chat_url(c.url), std::runtime_error);
    }
  }
}

// Two placeholders that touch are both replaced, and text without the closing @ is no placeholder
// and stays. An empty address passes as long as there is nothing to replace.
TEST(GenAssets, ChatUrlReplacesEveryPlaceholder) {
  struct Case {
    std::string in;
    std::string url;
    std::string out;
  };
  const Case cases[] = {
      {"a @VORIX_CHAT_URL@ b @VORIX_CHAT_URL@", "https://x/c", "a https://x/c b https://x/c"},
      {"@VORIX_CHAT_URL@@VORIX_CHAT_URL@", "u", "uu"},
      {"no placeholder", "https://x/c", "no placeholder"},
      {"no placeholder", "", "no placeholder"},
      {"@VORIX_CHAT_URL", "https://x/c", "@VORIX_CHAT_URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    gen_assets::SourceFile file{"/index.html", bytes_of(c.in)};
    gen_assets::substitute_chat_url(file, c.url);
    EXPECT_EQ(text_of(file.bytes), c.out);
  }
  // With a placeholder present and no address, the call must throw rather than put an empty string
  // into the page.
  gen_assets::SourceFile needs_url{"/index.html", bytes_of("go to @VORIX_CHAT_URL@")};
  EXPECT_THROW(gen_assets::substitute_chat_url(needs_url, ""), std::runtime_error);
}

// The padding belongs to the expected form: 32 digest bytes encode to 44 characters, the last of
// them "=".
TEST(GenAssets, HashSourceIsBase64OfSha256) {
  struct Case {
    std::string content;
    const char* hash;
  };
  // Published SHA-256 test vectors.
  const Case cases[] = {
      {"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
      {"abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(gen_assets::hash_source(bytes_of(c.content)), c.hash);
  }
}

// The ending must match whole and in lower case. "/js" has no dot, and ".json" and ".jsx" only
// begin like ".js".
TEST(GenAssets, ScriptsAreJsAndMjs) {
  struct Case {
    const char* path;
    bool script;
  };
  const Case cases[] = {{"/main.js", true},     {"/a/b.mjs", true},    {"/main.json", false},
                        {"/main.jsx", false},   {"/js", false},        {"/main.JS", false},
                        {"/index.html", false}, {"/styles.css", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(gen_assets::is_script(c.path), c.script);
  }
}

// An escape has three octal digits, the most C++ reads, so a digit after it stays separate: a
// newline followed by "1" becomes \0121, read back as \012 and then 1. The question mark is
// escaped too, which keeps trigraphs from forming.
TEST(GenAssets, StringLiteralsEscapeEverythingUnusual) {
  struct Case {
    std::string in;
    const char* out;
  };
  // The expected texts are literals themselves, so each backslash in them is doubled. The NUL case
  // passes its length, because a string built from a plain pointer would end at the NUL, and it is
  // split in two so that the 7 does not join the escape.
  const Case cases[] = {
      {"/index.html", "\"/index.html\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"odd name?.txt", "\"odd name\\077.txt\""},
      {"\n1", "\"\\0121\""},
      {"caf\xC3\xA9", "\"caf\\303\\251\""},
      {std::string("\0"
                   "7",
                   2),
       "\"\\0007\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(gen_assets::cpp_string_literal(c.in), c.out);
  }
}

TEST(GenAssets, CompressedStreamsExpandToTheInput) {
  for (std::size_t size : {0u, 1u, 4096u, 70000u}) {
    SCOPED_TRACE(size);
    std::string content;
    // Builds "0,1,4,9,16," and so on until it is long enough, then cuts it to the exact size. For
    // size 0 the loop body does not run.
    for (std::size_t i = 0; content.size() < size; ++i) content += std::to_string(i * i) + ",";
    content.resize(size);
    std::vector<std::uint8_t> packed = gen_assets::compress(bytes_of(content));
    // The spare byte lets a stream that expands to one byte too many decode and then fail the
    // comparison, and gives size 0 a real buffer.
    std::vector<std::uint8_t> out(size + 1);
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t out_size = out.size();
    ASSERT_EQ(BrotliDecoderDecompress(packed.size(), packed.data(), &out_size, out.data()),
              BROTLI_DECODER_RESULT_SUCCESS);
    out.resize(out_size);
    EXPECT_EQ(text_of(out), content);
  }
}

// A name is one or more identifiers joined by "::". An empty part at either end, a leading digit,
// a single colon, a space or a dash is refused, while a leading underscore is accepted.
TEST(GenAssets, RenderRejectsNamesThatAreNotFunctions) {
  for (const char* name : {"", "1abc", "a::", "::a", "a:b", "a b", "a-b", "a::b::"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(gen_assets::render_table(name, {}), std::runtime_error);
  }
  for (const char* name : {"f", "a::b", "vorix::built_in_assets", "_x::y_2::z"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(gen_assets::render_table(name, {}));
  }
}

// C++ has no arrays of length zero, so an empty list has to be written as an empty span for the
// generated source to compile.
TEST(GenAssets, RenderWithoutFilesOrScriptsUsesEmptyViews) {
  std::string none = gen_assets::render_table("t::none", {});
  EXPECT_NE(none.find("std::span<const pane::AssetEntry> kEntries{}"), std::string::npos);
  EXPECT_NE(none.find("std::span<const std::string_view> kScriptHashes{}"), std::string::npos);
  EXPECT_NE(none.find("namespace t {"), std::string::npos);

  std::vector<gen_assets::SourceFile> one = {{"/a.js", bytes_of("x")}};
  std::string script = gen_assets::render_table("f", one);
  EXPECT_NE(script.find(gen_assets::hash_source(bytes_of("x"))), std::string::npos);
  // A name without "::" has no namespace, so none may be opened with an empty name.
  EXPECT_EQ(script.find("namespace  {"), std::string::npos);
}

TEST(GenAssets, ReadFolderListsEveryFileSorted) {
  std::vector<gen_assets::SourceFile> files = gen_assets::read_folder(SAMPLE_WEB_DIR);
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.asset_path);
  const std::vector<std::string> expected = {"/app.mjs",        "/big.txt",
                                             "/bytes.bin",      "/empty.txt",
                                             "/index.html",     "/nested/deeper/data.json",
                                             "/nested/tool.js", "/odd name?.txt"};
  EXPECT_EQ(paths, expected);
  // Index 6 is "/nested/tool.js" in the sorted list above, so this also shows that bytes stay
  // paired with their path after sorting.
  EXPECT_EQ(text_of(files[6].bytes), read_text(fs::path(SAMPLE_WEB_DIR) / "nested/tool.js"));

  // A missing folder and a path that names a file must both throw instead of yielding an empty
  // list.
  EXPECT_THROW(gen_assets::read_folder(fs::path(SAMPLE_WEB_DIR) / "missing"), std::runtime_error);
  EXPECT_THROW(gen_assets::read_folder(fs::path(SAMPLE_WEB_DIR) / "app.mjs"), std::runtime_error);
}

// A generated table holds every file of its folder, expanded back to the same bytes after the
// placeholder is replaced, with one hash per script in path order.
void expect_table_matches_folder(const pane::AssetTable& table, const fs::path& folder,
                                 const std::string& chat_url) {
  // The set keeps paths in byte order, so the loop over it below yields the hashes in path order
  // without a separate sort, whatever order the directory walk has.
  std::set<std::string> seen;
  std::vector<std::string> hashes;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    std::string path = "/" + fs::relative(item.path(), folder).generic_string();
    seen.insert(path);
    SCOPED_TRACE(path);
    std::string content = read_text(item.path());
    // Each pass searches from the start again, so the loop ends only if the address does not
    // itself contain the placeholder. The 16 is the placeholder's length.
    for (std::size_t at; (at = content.find("@VORIX_CHAT_URL@")) != std::string::npos;)
      content.replace(at, 16, chat_url);
    auto expanded = table.get(path);
    ASSERT_TRUE(expanded.has_value());
    EXPECT_EQ(expanded->size(), content.size());
    EXPECT_EQ(text_of(*expanded), content);
  }
  std::set<std::string> keys;
  for (const pane::AssetEntry& e : table.entries()) keys.insert(std::string(e.path));
  // The walk above finds files missing from the table; comparing the sets also finds table entries
  // that have no file.
  EXPECT_EQ(keys, seen);

  for (const std::string& path : seen) {
    // The hash is taken over the expanded bytes, after the address went in, since that is the text
    // a browser would hash. The loop above has already asserted that each path can be looked up.
    if (path.ends_with(".js") || path.ends_with(".mjs"))
      hashes.push_back(expected_hash_source(text_of(*table.get(path))));
  }
  std::vector<std::string> got(table.script_hashes().begin(), table.script_hashes().end());
  EXPECT_EQ(got, hashes);
  EXPECT_TRUE(table.inline_hashes().empty());
}

TEST(GenAssets, SampleTableMatchesItsFolder) {
  expect_table_matches_folder(gen_assets_test::sample_assets(), SAMPLE_WEB_DIR, SAMPLE_CHAT_URL);
  auto index = gen_assets_test::sample_assets().get("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(text_of(*index).find("@VORIX_CHAT_URL@"), std::string::npos);
  // The closing quote in the needle makes sure the address ends where it should. The macro must be
  // a string literal, because it is joined to its neighbours at compile time.
  EXPECT_NE(text_of(*index).find("url=" SAMPLE_CHAT_URL "\""), std::string::npos);
}

TEST(GenAssets, ProductTableMatchesTheWebFolder) {
  const pane::AssetTable& table = gen_assets_test::product_assets();
  expect_table_matches_folder(table, PRODUCT_WEB_DIR, PRODUCT_CHAT_URL);
  for (const pane::AssetEntry& e : table.entries()) {
    SCOPED_TRACE(e.path);
    // An empty file could not pass this, as even an empty Brotli stream takes a byte. The sample
    // folder has such a file, so only the product table is held to it.
    EXPECT_LT(e.compressed.size(), table.get(e.path)->size());
  }
}

// The shipped content: five assets, the start page exactly as laid down, one script hash.
TEST(GenAssets, ProductContentIsTheShippedSet) {
  if (std::string(PRODUCT_WEB_DIR) != std::string(PRODUCT_DEFAULT_WEB_DIR))
    GTEST_SKIP() << "built from another content folder";
  const pane::AssetTable& table = gen_assets_test::product_assets();
  std::set<std::string> keys;
  for (const pane::AssetEntry& e : table.entries()) keys.insert(std::string(e.path));
  EXPECT_EQ(keys, (std::set<std::string>{"/index.html", "/main.js", "/styles.css",
                                         "/assets/javascript.svg", "/assets/framework.svg"}));

  // Read from disk without substitution, so the hash agrees only while main.js contains no
  // placeholder.
  const std::string main_js = read_text(fs::path(PRODUCT_WEB_DIR) / "main.js");
  ASSERT_EQ(table.script_hashes().size(), 1u);
  EXPECT_EQ(table.script_hashes()[0], expected_hash_source(main_js));
  // The page's list holds the script file's hash and nothing else, so no inline script hash is
  // added for it.
  EXPECT_EQ(table.csp_hashes("/index.html"),
            std::vector<std::string>{expected_hash_source(main_js)});

  const std::string index = text_of(*table.get("/index.html"));
  const std::string chat = PRODUCT_CHAT_URL;
  EXPECT_TRUE(index.starts_with("<!doctype html>\n<html lang=\"en\">\n  <head>\n"));
  EXPECT_TRUE(index.ends_with("  </body>\n</html>\n"));
  EXPECT_EQ(index.find('\r'), std::string::npos);
  EXPECT_EQ(index.find('\t'), std::string::npos);
  EXPECT_NE(index.find("<meta http-equiv=\"refresh\" content=\"0; url=" + chat + "\" />"),
            std::string::npos);
  EXPECT_NE(index.find("window.location.replace(\"" + chat + "\");"), std::string::npos);
  // The three escaped bytes are the UTF-8 form of an ellipsis. The "<" after them is no hex digit,
  // so it ends the last escape.
  EXPECT_NE(index.find("<p class=\"load\">Loading Vorix\xE2\x80\xA6</p>"), std::string::npos);
  EXPECT_NE(index.find("// Vorix desktop shell: launch the vorix web app."), std::string::npos);
  // The page contains the address, so its size is fixed only for one particular address.
  if (chat == "https://vorix.tolvane.com/chat.html") {
    EXPECT_EQ(index.size(), 805u);
  }

  const std::string main = text_of(*table.get("/main.js"));
  EXPECT_NE(main.find("window.__PANE__.core"), std::string::npos);
  for (const pane::AssetEntry& e : table.entries()) {
    SCOPED_TRACE(e.path);
    EXPECT_EQ(text_of(*table.get(e.path)).find("id=\"greet-form\""), std::string::npos);
  }

  const std::string logo = text_of(*table.get("/assets/framework.svg"));
  for (const char* needle : {"width=\"206\"", "height=\"231\"", "viewBox=\"0 0 206 231\"",
                             "fill=\"none\"", "#FFC131", "#24C8DB"}) {
    SCOPED_TRACE(needle);
    EXPECT_NE(logo.find(needle), std::string::npos);
  }
  const std::string js_logo = text_of(*table.get("/assets/javascript.svg"));
  for (const char* needle : {"width=\"32\"", "height=\"32\"", "viewBox=\"0 0 256 256\"",
                             "preserveAspectRatio=\"xMidYMid meet\"", "aria-hidden=\"true\"",
                             "role=\"img\"", "class=\"iconify iconify--logos\"", "#F7DF1E"}) {
    SCOPED_TRACE(needle);
    EXPECT_NE(js_logo.find(needle), std::string::npos);
  }
}

}  // namespace
