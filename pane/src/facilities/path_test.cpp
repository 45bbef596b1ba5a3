/*
 * Runs the path commands through the facility, and resolve_directory directly against a made-up
 * environment. For the commands, run builds an Invocation whose reply writes into an Answer and
 * turns an exception into a rejection, so results and errors are read the same way. The folder
 * tests go round the facility because its handler takes the environment of the real process, which
 * differs between machines.
 */
#include "facilities/path.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "facilities/catalogue_check.hpp"

namespace pane::detail {
namespace {

// The least an application can be here: a definition and a state store. Scripts are dropped, and a
// posted task runs at once inside post.
class NoApp final : public AppContext {
 public:
  const AppDefinition& definition() const override { return definition_; }
  StateStore& state() override { return state_; }
  void post(std::function<void()> task) override { task(); }
  void evaluate_script(std::string_view, std::string) override {}
  void evaluate_script_in(std::string_view, const FrameRef&, std::string) override {}

 private:
  AppDefinition definition_;
  StateStore state_;
};

struct Answer {
  bool ok = false;
  Json value;
};

// The reply keeps a reference to answer, so answer must outlive the returned Invocation. A reply
// that is not Json makes std::get throw.
Invocation invocation(std::string command, Json body, Answer& answer) {
  Invocation inv;
  // The key is built first, because the next line moves command away.
  inv.key = "plugin:path|" + command;
  inv.command = std::move(command);
  inv.body = std::move(body);
  inv.window = inv.webview = "main";
  inv.reply = Reply([&answer](bool ok, ReplyValue value) {
    answer.ok = ok;
    answer.value = std::get<Json>(value);
  });
  return inv;
}

// Each call gets its own application and facility, so no state passes from one case to the next.
Answer run(std::string command, Json body) {
  NoApp app;
  auto facility = make_path_facility();
  Answer answer;
  Invocation inv = invocation(std::move(command), std::move(body), answer);
  try {
    // True means that the table knows the command; whether it succeeded is told by the answer.
    EXPECT_TRUE(facility->handle(app, inv));
  } catch (const std::exception& e) {
    inv.reply.reject(e.what());
  }
  return answer;
}

TEST(PathFacility, TextualCommands) {
  struct Case {
    const char* command;
    const char* body;
    Json expected;
  };
  // Some results worth noting: extname takes only the last suffix and sees none in .profile, join
  // of nothing gives a dot, and in resolve an absolute part discards what came before it, so /srv,
  // /abs, z gives /abs/z.
  const Case cases[] = {
      {"basename", R"({"path":"/a/b/report.txt"})", "report.txt"},
      {"basename", R"({"path":"/a/b/report.txt","ext":".txt"})", "report"},
      {"basename", R"({"path":"/a/b/","ext":null})", "b"},
      {"dirname", R"({"path":"/a/b/report.txt"})", "/a/b"},
      {"dirname", R"({"path":"name"})", "."},
      {"extname", R"({"path":"archive.tar.gz"})", ".gz"},
      {"extname", R"({"path":".profile"})", ""},
      {"is_absolute", R"({"path":"/etc"})", true},
      {"is_absolute", R"({"path":"etc"})", false},
      {"join", R"({"paths":["/a","b/../c","d"]})", "/a/c/d"},
      {"join", R"({"paths":[]})", "."},
      {"normalize", R"({"path":"/a//b/./c/.."})", "/a/b"},
      {"resolve", R"({"paths":["/srv","x","../y"]})", "/srv/y"},
      {"resolve", R"({"paths":["/srv","/abs","z"]})", "/abs/z"},
  };
  for (const Case& c : cases) {
    Answer a = run(c.command, Json::parse(c.body));
    EXPECT_TRUE(a.ok) << c.command << " " << c.body << ": " << a.value;
    EXPECT_EQ(a.value, c.expected) << c.command << " " << c.body;
  }
}

TEST(PathFacility, RelativeResolveStartsAtTheWorkingDirectory) {
  Answer a = run("resolve", Json{{"paths", {"x"}}});
  ASSERT_TRUE(a.ok) << a.value;
  // The working directory depends on where the test is run, so only the leading slash and the end
  // of the path are checked.
  const std::string got = a.value.get<std::string>();
  EXPECT_EQ(got.front(), '/');
  EXPECT_EQ(got.substr(got.size() - 2), "/x");
}

TEST(PathFacility, BadArgumentsAreRejected) {
  const std::pair<const char*, const char*> cases[] = {
      {"basename",
       "invalid args `path` for command `basename`: command basename missing "
       "required key path"},
      {"join", "invalid args `paths` for command `join`: command join missing required key paths"},
      {"resolve_directory",
       "invalid args `directory` for command `resolve_directory`: command resolve_directory "
       "missing required key directory"},
  };
  for (const auto& [command, message] : cases) {
    // An empty object lacks every key, so each command complains about the first argument it
    // reads.
    Answer a = run(command, Json::object());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, message);
  }
  // Here the key is present and holds an array, but its second element is a number; the message
  // describes that element and not the array.
  Answer typed = run("join", Json{{"paths", {"a", 3}}});
  EXPECT_FALSE(typed.ok);
  EXPECT_EQ(typed.value,
            "invalid args `paths` for command `join`: invalid type: integer `3`, expected a "
            "borrowed string");
}

// Builds a context that sees only the given variables. The lookup captures vars by copy, because
// the returned context outlives this function's parameters.
DirContext context(std::map<std::string, std::string> vars, std::optional<std::string> exe) {
  Environment env{
      [vars](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      [] { return std::optional<std::string>(); },
  };
  return DirContext{env, "com.example.app", "Example", std::move(exe), std::nullopt};
}

// Returns either the folder or the text of the error; ok tells which. It is set to true before the
// call, and the handler sets it back if the call throws.
std::string resolve_dir(Json body, const DirContext& ctx, bool& ok) {
  Answer answer;
  Invocation inv = invocation("resolve_directory", std::move(body), answer);
  try {
    ok = true;
    return resolve_directory(inv, ctx);
  } catch (const std::exception& e) {
    ok = false;
    return e.what();
  }
}

TEST(PathFacility, ResolveDirectory) {
  // Only HOME and XDG_CACHE_HOME are set. Codes 14 and 15 therefore fall back to folders under
  // HOME, while code 17 follows the variable to /var/cache/u. Code 10 has no fallback and fails.
  const DirContext ctx = context({{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/var/cache/u"}},
                                 "/opt/example/bin/example");
  struct Case {
    Json body;
    bool ok;
    std::string expected;
  };
  const Case cases[] = {
      {{{"directory", 14}}, true, "/home/u/.config/com.example.app"},
      {{{"directory", 15}}, true, "/home/u/.local/share/com.example.app"},
      {{{"directory", 17}}, true, "/var/cache/u/com.example.app"},
      {{{"directory", 18}}, true, "/home/u/.local/share/com.example.app/logs"},
      {{{"directory", 22}}, true, "/home/u"},
      {{{"directory", 13}}, true, "/usr/lib/Example"},
      {{{"directory", 22}, {"path", "notes/a.txt"}}, true, "/home/u/notes/a.txt"},
      {{{"directory", 22}, {"path", "/etc/x"}}, true, "/home/u/etc/x"},
      {{{"directory", 22}, {"path", ""}}, true, "/home/u"},
      {{{"directory", 10}}, false, "unknown path"},  // no XDG_RUNTIME_DIR
      {{{"directory", 0}},
       false,
       "invalid args `directory` for command `resolve_directory`: unknown base directory 0"},
      {{{"directory", 99}},
       false,
       "invalid args `directory` for command `resolve_directory`: unknown base directory 99"},
      {{{"directory", "home"}},
       false,
       "invalid args `directory` for command `resolve_directory`: invalid type: string "
       "\"home\", expected i64"},
  };
  for (const Case& c : cases) {
    bool ok = false;
    // The call sets ok, so it has to come before the check of ok below.
    EXPECT_EQ(resolve_dir(c.body, ctx, ok), c.expected) << c.body;
    EXPECT_EQ(ok, c.ok) << c.body;
  }
}

TEST(PathFacility, ResourceDirectoryNeedsTheExecutable) {
  bool ok = true;
  // HOME is set, so the missing executable is the only thing that can make this fail.
  std::string text = resolve_dir({{"directory", 13}}, context({{"HOME", "/h"}}, std::nullopt), ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "the executable's path is unknown");
}

TEST(PathFacility, TableMatchesCatalogue) {
  // The names come straight from path_commands, so neither a facility nor an application has to be
  // made.
  testing::expect_table_matches_catalogue("path", testing::table_names(path_commands()));
}

}  // namespace
}  // namespace pane::detail
