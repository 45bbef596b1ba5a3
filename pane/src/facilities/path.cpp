/*
 * Answers the path commands of pages. TableFacility picks a handler from kCommands by name; the
 * handler reads its arguments from the call, passes them to the path functions and resolves the
 * reply with the result as JSON. Handlers catch nothing, so a bad argument leaves as an exception
 * before the reply is resolved. The work of resolve_directory is kept apart from its handler and
 * takes its context as a parameter, so it can run without an application.
 */
#include "facilities/path.hpp"

#include <glib.h>

#include <string>
#include <vector>

#include "pane/args.hpp"
#include "platform/path_ops.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane::detail {
namespace {

constexpr std::string_view kFacility = "path";

// The string from GLib is newly allocated; it is copied into the result before GChars goes out of
// scope. Null falls back to the root.
std::string working_directory() {
  GChars cwd(g_get_current_dir());
  return cwd ? cwd.get() : "/";
}

// The environment record may be absent. The executable and appdir then stay empty, and folders
// that are found from the executable cannot be resolved.
DirContext dir_context(AppContext& app) {
  const AppDefinition& def = app.definition();
  DirContext context{Environment::process(), def.settings.identifier, def.identity.name, {}, {}};
  if (auto record = app.state().get<EnvironmentRecord>()) {
    context.executable = record->executable;
    context.appdir = record->appdir;
  }
  return context;
}

void basename(AppContext&, Invocation& call) {
  auto path = arg<std::string>(call, "path");
  auto ext = optional_arg<std::string>(call, "ext");
  // The argument named path does not hide the namespace, because a name before :: is looked up
  // only among namespaces and types. The view points into ext, which lives until the call returns.
  call.reply.resolve(
      Json(path::basename(path, ext ? std::optional<std::string_view>(*ext) : std::nullopt)));
}

void dirname(AppContext&, Invocation& call) {
  call.reply.resolve(Json(path::dirname(arg<std::string>(call, "path"))));
}

void extname(AppContext&, Invocation& call) {
  call.reply.resolve(Json(path::extname(arg<std::string>(call, "path"))));
}

void is_absolute(AppContext&, Invocation& call) {
  call.reply.resolve(Json(path::is_absolute(arg<std::string>(call, "path"))));
}

void join(AppContext&, Invocation& call) {
  call.reply.resolve(Json(path::join(arg<std::vector<std::string>>(call, "paths"))));
}

void normalize(AppContext&, Invocation& call) {
  call.reply.resolve(Json(path::normalize(arg<std::string>(call, "path"))));
}

void resolve(AppContext&, Invocation& call) {
  auto parts = arg<std::vector<std::string>>(call, "paths");
  // The working directory is read anew for each call, so the answer follows a change of directory.
  call.reply.resolve(Json(path::resolve(parts, working_directory())));
}

void resolve_directory_command(AppContext& app, Invocation& call) {
  call.reply.resolve(Json(resolve_directory(call, dir_context(app))));
}

constexpr Command kCommands[] = {
    {"basename", basename}, {"dirname", dirname},
    {"extname", extname},   {"is_absolute", is_absolute},
    {"join", join},         {"normalize", normalize},
    {"resolve", resolve},   {"resolve_directory", resolve_directory_command},
};

}  // namespace

std::string resolve_directory(const Invocation& call, const DirContext& context) {
  // Read as a signed 64-bit number, so that a code such as 99 gets as far as the message below,
  // which names it.
  auto code = arg<std::int64_t>(call, "directory");
  auto dir = base_directory_from_code(code);
  if (!dir) {
    throw ArgError("invalid args `directory` for command `" + call.command +
                   "`: unknown base directory " + std::to_string(code));
  }
  auto tail = optional_arg<std::string>(call, "path");
  std::string base = resolve_base_directory(*dir, context);
  // A missing path and an empty one mean the same: the base is returned as it is, without passing
  // through join.
  if (!tail || tail->empty()) return base;
  // Joined and normalized; an absolute tail is appended, it does not replace the base.
  const std::string parts[] = {base, *tail};
  return path::join(parts);
}

std::span<const Command> path_commands() { return kCommands; }

std::unique_ptr<Facility> make_path_facility() {
  return std::make_unique<TableFacility>(kFacility, kCommands);
}

}  // namespace pane::detail
