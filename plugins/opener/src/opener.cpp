/*
 * Serves the opener's three commands. Opening a URL or a path first checks the scopes that the
 * call's grants give, then starts a program and resolves at once, without waiting for what the
 * program does. Revealing items checks that they exist and asks the file manager over the session
 * bus, so its reply comes later from a callback. When there is no bus or the file manager's call
 * fails, the first item's folder is opened with xdg-open instead.
 */
#include "pane/opener.hpp"

#include <gio/gio.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "pane/args.hpp"
#include "pane/desktop_launch.hpp"
#include "pane/glob.hpp"
#include "pane/session_bus.hpp"
#include "url_scope.hpp"

namespace pane::opener {
namespace scripts {
std::string_view opener_js();
}  // namespace scripts

namespace {

// Paths follow the same rule as URLs: denied values first, then allowed `path` globs.
std::optional<std::string> check_open_path(const ScopeValues& scope, const std::string& path,
                                           const std::optional<std::string>& with) {
  auto matches = [&](const Json& value) {
    if (!value.is_object() || !value.contains("path") || !value["path"].is_string()) return false;
    if (value.contains("app") && !with) return false;
    if (!value.contains("app") && with) return false;
    return glob_match(value["path"].get<std::string>(), path);
  };
  // With no match in either list both flags stay false and the path is refused, so an empty scope
  // opens nothing.
  bool denied = false, allowed = false;
  for (const Json& v : scope.deny) denied |= matches(v);
  for (const Json& v : scope.allow) allowed |= matches(v);
  if (!denied && allowed) return std::nullopt;
  std::string text = "Not allowed to open path " + path;
  if (with) text += " with " + *with;
  return text;
}

// The first entry is the program and the second its argument: "/tmp/a.txt" with "gedit" gives
// {"gedit", "/tmp/a.txt"}, and without a program {"xdg-open", "/tmp/a.txt"}.
std::vector<std::string> open_command(const std::string& target,
                                      const std::optional<std::string>& with) {
  if (with) return {*with, target};
  return {"xdg-open", target};
}

class OpenerFacility final : public Facility {
 public:
  std::string_view name() const override { return "opener"; }

  bool handle(AppContext& app, Invocation& call) override {
    if (call.command == "open_url") {
      open_url(app, call);
    } else if (call.command == "open_path") {
      open_path(app, call);
    } else if (call.command == "reveal_item_in_dir") {
      reveal(call);
    } else {
      // An unknown command is left without a reply; false tells the caller that it was not handled
      // here.
      return false;
    }
    return true;
  }

 private:
  static void open_url(AppContext& app, Invocation& call) {
    auto url = arg<std::string>(call, "url");
    auto with = optional_arg<std::string>(call, "with");
    ScopeValues scopes = app.definition().access_control.scopes_for("opener", call.grants);
    // check_open_url returns the refusal text, or nothing when the URL may be opened, so a set
    // value means stop.
    if (auto refusal = check_open_url(scopes, url, with)) {
      call.reply.reject(*refusal);
      return;
    }
    launch_detached(open_command(url, with));
    call.reply.resolve(Json());
  }

  static void open_path(AppContext& app, Invocation& call) {
    auto path = arg<std::string>(call, "path");
    auto with = optional_arg<std::string>(call, "with");
    ScopeValues scopes = app.definition().access_control.scopes_for("opener", call.grants);
    if (auto refusal = check_open_path(scopes, path, with)) {
      call.reply.reject(*refusal);
      return;
    }
    launch_detached(open_command(path, with));
    call.reply.resolve(Json());
  }

  static void check_revealable(const std::string& path) {
    if (!g_path_is_absolute(path.c_str())) {
      throw std::runtime_error("not an absolute path: " + path);
    }
    // A dangling link is still an item in its folder; a missing item is not.
    std::error_code ec;
    // symlink_status looks at the link itself and reports failure through ec instead of throwing,
    // so the text can give the system's reason, with the ENOENT text as the fallback.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      throw std::runtime_error("cannot reveal " + path + ": " +
                               (ec ? ec.message() : std::strerror(ENOENT)));
    }
  }

  // Asks the file manager to show the items; when none answers, opens their folder.
  static void reveal(Invocation& call) {
    auto paths = arg<std::vector<std::string>>(call, "paths");
    if (paths.empty()) throw std::runtime_error("reveal_item_in_dir needs at least one path");
    // All paths are checked before the reply is moved out of the call, so one bad path stops the
    // whole request while call.reply is still intact.
    for (const auto& p : paths) check_revealable(p);
    // The reply must outlive this call, and a std::function needs a copyable capture, hence the
    // shared pointer. From here on failures have to go through it, because call.reply has been
    // moved from; that is why the catch below rejects instead of rethrowing.
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    try {
      reveal_paths(paths, [reply](std::optional<std::string> error) {
        error ? reply->reject(*error) : reply->resolve(Json());
      });
    } catch (const std::exception& e) {
      reply->reject(e.what());
    }
  }

 public:
  // Asks the file manager to show the items; when none answers, opens the first one's folder.
  static void reveal_paths(const std::vector<std::string>& paths,
                           std::function<void(std::optional<std::string> error)> done) {
    // The fallback opens the first item's folder, and only ever a folder.
    char* dir = g_path_get_dirname(paths.front().c_str());
    // For "/tmp/a.txt" the folder is "/tmp". front() needs at least one path, which reveal checks
    // beforehand. GLib allocated dir, so it is copied and then freed.
    std::string folder = dir;
    g_free(dir);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      throw std::runtime_error("cannot reveal " + paths.front() + ": " + folder +
                               " is not a folder");
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    // ShowItems takes URIs, not paths, so each path goes through a GFile. The builder copies the
    // string, so uri can be freed right away.
    for (const auto& p : paths) {
      GFile* file = g_file_new_for_path(p.c_str());
      char* uri = g_file_get_uri(file);
      g_variant_builder_add(&uris, "s", uri);
      g_free(uri);
      g_object_unref(file);
    }
    // g_variant_builder_end returns a floating reference; sinking it gives the shared pointer a
    // real one to release. Sharing it also lets the lambda below be copied.
    auto shared_uris = std::shared_ptr<GVariant>(g_variant_ref_sink(g_variant_builder_end(&uris)),
                                                 g_variant_unref);
    with_session_bus([items = std::move(shared_uris), folder,
                      finish = std::move(done)](GDBusConnection* bus) mutable {
      // Without a session bus no file manager can be asked, so the folder is opened straight away.
      if (bus == nullptr) {
        open_folder(folder, finish);
        return;
      }
      // The D-Bus callback is a plain function pointer and cannot capture, so what it needs
      // travels in this heap object as user data.
      struct Pending {
        std::function<void(std::optional<std::string>)> done;
        std::string folder;
      };
      // "@as" inserts the ready-made array, on which the new tuple takes its own reference. The
      // call fails after 5000 ms without an answer, which leads to the folder fallback like any
      // other error.
      g_dbus_connection_call(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(@ass)", items.get(), ""),
          nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
          +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership back from the `new Pending` passed with the call, so it is freed on
            // both paths.
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GError* error = nullptr;
            GVariant* answer =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // The answer's content is not used; getting one at all counts as success.
            if (answer) {
              g_variant_unref(answer);
              p->done(std::nullopt);
              return;
            }
            if (error) g_error_free(error);
            open_folder(p->folder, p->done);
          },
          new Pending{std::move(finish), folder});
    });
  }

 private:
  static void open_folder(const std::string& folder,
                          const std::function<void(std::optional<std::string>)>& done) {
    // A failed launch is passed to done as text, since this can run inside a GLib callback with no
    // caller to catch it.
    try {
      launch_detached({"xdg-open", folder});
      done(std::nullopt);
    } catch (const std::exception& e) {
      done(std::string(e.what()));
    }
  }
};

}  // namespace

std::unique_ptr<Facility> make_facility() { return std::make_unique<OpenerFacility>(); }

std::string_view page_script() { return scripts::opener_js(); }

void reveal_in_folder(const std::string& path) {
  try {
    // The outcome is ignored and the item itself is not checked, so an item that is gone still
    // gets its folder opened if the folder exists.
    OpenerFacility::reveal_paths({path}, [](std::optional<std::string>) {});
  } catch (const std::exception&) {
    // Moved or deleted since: nothing to show.
  }
}

}  // namespace pane::opener
