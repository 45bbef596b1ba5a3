// gen_access: turns the permission catalogue and the application's grants into C++.
//
//   gen_access table --function NAME --source OUT.cpp --header OUT.hpp
//                    --catalogue FILE... --capabilities FILE...
//   gen_access commands --namespace NS --header OUT.hpp --catalogue FILE...

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.hpp"
#include "emit.hpp"
#include "resolve.hpp"

namespace {

using pane::access_gen::Error;
namespace fs = std::filesystem;

struct Args {
  // The first argument; it is not checked until run() compares it with the known modes.
  std::string mode;
  // Keyed without the leading dashes: `--header a.hpp` is stored as options["header"] = "a.hpp",
  // and a repeated option keeps its last value.
  std::map<std::string, std::string> options;
  std::vector<fs::path> catalogue;
  std::vector<fs::path> capabilities;
};

Args parse_args(int argc, char** argv) {
  if (argc < 2) throw Error("usage: gen_access table|commands OPTIONS");
  Args args;
  args.mode = argv[1];
  // Points at the path list that bare arguments currently extend. `--catalogue a b --header h c`
  // puts a and b in the catalogue, then rejects c, because a valued option closes the list.
  std::vector<fs::path>* list = nullptr;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--catalogue") {
      list = &args.catalogue;
    } else if (arg == "--capabilities") {
      list = &args.capabilities;
    } else if (arg.starts_with("--")) {
      // The next argument is taken as the value whatever it looks like, even if it starts with
      // dashes.
      if (i + 1 >= argc) throw Error("option " + arg + " needs a value");
      args.options[arg.substr(2)] = argv[++i];
      list = nullptr;
    } else if (list != nullptr) {
      list->emplace_back(arg);
    } else {
      throw Error("unexpected argument `" + arg + "`");
    }
  }
  return args;
}

const std::string& option(const Args& args, const std::string& name) {
  auto found = args.options.find(name);
  if (found == args.options.end()) throw Error("missing option --" + name);
  return found->second;
}

// Leaves an unchanged file alone so that its dependants are not rebuilt.
void write_if_changed(const fs::path& path, const std::string& text) {
  {
    // Binary mode makes this an exact byte comparison. A missing file leaves `in` failed, so
    // control falls through to the write; the enclosing block closes the reader before the file is
    // truncated.
    std::ifstream in(path, std::ios::binary);
    std::stringstream old;
    old << in.rdbuf();
    if (in && old.str() == text) return;
  }
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here brings a buffered write error to light while it can still be reported.
  if (!out.flush()) throw Error(path.string() + ": cannot be written");
}

void run(const Args& args) {
  if (args.catalogue.empty()) throw Error("no --catalogue files");
  pane::access_gen::Catalogue catalogue = pane::access_gen::load_catalogue(args.catalogue);
  if (args.mode == "table") {
    if (args.capabilities.empty()) throw Error("no --capabilities files");
    const std::string& function = option(args, "function");
    const fs::path header = option(args, "header");
    // Resolving comes before the first write, so a bad grant leaves both output files untouched.
    pane::ResolvedAccess table = pane::access_gen::resolve(
        catalogue, pane::access_gen::load_capabilities(args.capabilities));
    write_if_changed(header, pane::access_gen::emit_table_header(function));
    // Only the last path component is passed on: `gen/access.hpp` becomes `access.hpp`.
    write_if_changed(option(args, "source"), pane::access_gen::emit_table_source(
                                                 table, function, header.filename().string()));
  } else if (args.mode == "commands") {
    write_if_changed(option(args, "header"),
                     pane::access_gen::emit_command_lists(catalogue, option(args, "namespace")));
  } else {
    throw Error("unknown mode `" + args.mode + "` (table or commands)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    run(parse_args(argc, argv));
    return 0;
  } catch (const std::exception& e) {
    // Error and the standard library's own exceptions, such as filesystem failures, all end here
    // as a message and exit status 1.
    std::fprintf(stderr, "gen_access: error: %s\n", e.what());
    return 1;
  }
}
