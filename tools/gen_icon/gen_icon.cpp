// gen_icon --png <file> --function <qualified name> --output <file.cpp>
// Decodes an icon at build time so the program stores raw pixels and decodes nothing.

#include <glib.h>

#include <cstdio>
#include <map>
#include <string>

#include "icon_pixels.hpp"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "gen_icon: error: %s\n", message.c_str());
  return 1;
}

std::string basename_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options{{"--png", ""}, {"--function", ""}, {"--output", ""}};
  for (int i = 1; i < argc; i += 2) {
    auto it = options.find(argv[i]);
    if (it == options.end() || i + 1 >= argc || !it->second.empty())
      return fail(std::string("bad argument \"") + argv[i] +
                  "\"; usage: gen_icon --png <file> --function <name> --output <file.cpp>");
    it->second = argv[i + 1];
  }
  for (const auto& [flag, value] : options)
    if (value.empty()) return fail(flag + " is missing");

  const std::string& png = options["--png"];
  try {
    const auto function = pane::icon_gen::parse_function_name(options["--function"]);
    const auto pixels = pane::icon_gen::read_png_file(png);
    const std::string source = pane::icon_gen::emit_source(pixels, function, basename_of(png));
    GError* error = nullptr;
    // Written whole or not at all, so a failed run leaves no half-written source.
    if (!g_file_set_contents(options["--output"].c_str(), source.data(),
                             static_cast<gssize>(source.size()), &error)) {
      const std::string message = error->message;
      g_error_free(error);
      return fail("cannot write " + options["--output"] + ": " + message);
    }
  } catch (const pane::icon_gen::IconError& e) {
    return fail(png + ": " + e.what());
  }
  return 0;
}
