/*
 * Checks how a marker's code becomes a bundle kind, first on texts built in memory and then on the
 * running executable itself. The last test patches copies of its own program file and runs each
 * one filtered down to the own-marker test, passing the expected name through
 * PANE_EXPECT_BUNDLE_KIND. Marker texts are built from bundle_marker_prefix() because a second
 * spelled-out prefix in the binary would break the uniqueness check.
 */
#include "platform/bundle_kind.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pane {
namespace {
namespace fs = std::filesystem;

std::string marker(std::string_view code) {
  return std::string(bundle_marker_prefix()) + std::string(code);
}

std::string kind_text(std::optional<BundleKind> kind) {
  return kind ? std::string(bundle_kind_name(*kind)) : "(none)";
}

TEST(BundleKind, MarkerTextGivesTheKind) {
  struct Case {
    std::string text;
    const char* kind;
  };
  // The code stays a valid one, so only the prefix comparison can reject this text.
  std::string wrong_prefix = marker("APP");
  wrong_prefix[0] = 'Q';
  // "app" shows that case matters, and "DMG" that a kind can have a name but no marker code. The
  // "AP\0" entry passes an explicit length of 3, so the text is 27 bytes long and is refused by
  // the code lookup, not by the length check.
  const Case cases[] = {
      {marker("DEB"), "deb"},
      {marker("RPM"), "rpm"},
      {marker("APP"), "appimage"},
      {marker("MSI"), "msi"},
      {marker("NSS"), "nsis"},
      {marker("UNK"), "(none)"},
      {marker("app"), "(none)"},
      {marker("DMG"), "(none)"},
      {marker("AP"), "(none)"},    // 26 bytes
      {marker("APPX"), "(none)"},  // 28 bytes
      {marker(std::string_view("AP\0", 3)), "(none)"},
      {wrong_prefix, "(none)"},
      {std::string(27, 'A'), "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kind_text(bundle_kind_from_marker(c.text.data(), c.text.size())), c.kind);
  }
  // The length is right here, so the refusal comes from the null check alone.
  EXPECT_EQ(bundle_kind_from_marker(nullptr, 27), std::nullopt);
}

TEST(BundleKind, NamesEveryKind) {
  const std::pair<BundleKind, const char*> cases[] = {
      {BundleKind::Deb, "deb"}, {BundleKind::Rpm, "rpm"},   {BundleKind::AppImage, "appimage"},
      {BundleKind::Msi, "msi"}, {BundleKind::Nsis, "nsis"}, {BundleKind::App, "app"},
      {BundleKind::Dmg, "dmg"},
  };
  for (const auto& [kind, name] : cases) EXPECT_EQ(bundle_kind_name(kind), name);
}

TEST(BundleKind, PrefixIsTheFrameworksOwn) {
  EXPECT_EQ(bundle_marker_prefix().size(), kBundleMarkerPrefixSize);
  // Built at run time so this program holds the prefix only inside the marker.
  std::string expected = "PANE_BUNDLE";
  expected += "_KIND_MARKER:";
  EXPECT_EQ(bundle_marker_prefix(), expected);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Run by PatchedCopyReportsItsNewKind in a patched copy of this program, and on its own here.
TEST(BundleKind, OwnMarkerMatchesTheExpectedKind) {
  // Unset in an ordinary run, where the marker still holds UNK and no kind is expected.
  const char* expected = std::getenv("PANE_EXPECT_BUNDLE_KIND");
  EXPECT_EQ(kind_text(own_bundle_kind()), expected ? expected : "(none)");
}

TEST(BundleKind, PatchedCopyReportsItsNewKind) {
  const std::string image = read_file("/proc/self/exe");
  const std::string prefix(bundle_marker_prefix());
  const std::size_t at = image.find(prefix);
  ASSERT_NE(at, std::string::npos) << "marker missing from the executable file";
  // The search resumes one byte after the first hit, so a second copy anywhere later in the file
  // is found.
  EXPECT_EQ(image.find(prefix, at + 1), std::string::npos) << "marker text is not unique";
  EXPECT_EQ(image.substr(at + prefix.size(), 3), "UNK");

  std::string tmpl = (fs::temp_directory_path() / "pane-kind-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and the folder name is valid
  // only after the call.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  for (const auto& [code, kind] :
       {std::pair{"NSS", "nsis"}, std::pair{"APP", "appimage"}, std::pair{"XYZ", "(none)"}}) {
    SCOPED_TRACE(code);
    std::string patched = image;
    // Three bytes replace three bytes, so no other offset in the executable moves.
    patched.replace(at + prefix.size(), 3, code);
    const fs::path copy = dir / (std::string("tests-") + code);
    // The temporary stream is closed at the end of this statement. Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream(copy, std::ios::binary) << patched;
    fs::permissions(copy, fs::perms::owner_all);

    // Without the filter the child would run this test too and start further children.
    std::string filter = "--gtest_filter=BundleKind.OwnMarkerMatchesTheExpectedKind";
    std::string program = copy.string();
    char* argv[] = {program.data(), filter.data(), nullptr};
    gchar** envp = g_get_environ();
    // g_environ_setenv may reallocate the array, so its result replaces the old pointer.
    envp = g_environ_setenv(envp, "PANE_EXPECT_BUNDLE_KIND", kind, TRUE);
    gint status = -1;
    gchar* out = nullptr;
    GError* error = nullptr;
    gboolean ran = g_spawn_sync(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                nullptr, &status, &error);
    g_strfreev(envp);
    std::string output = out ? out : "";
    g_free(out);
    if (!ran) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      continue;
    }
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    // A filter that matches nothing also exits with success, so the output must show that one test
    // really ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pane
