// The shell with two extra commands that let a test page report what it saw and end the run,
// so engine tests finish through the bridge rather than by waiting.
//   test_report {...}  prints one line "PANE-TEST <json>" on standard output
//   test_exit {code}   ends the process with that status
//   test_fault {kind}  in sanitizer builds only: a deliberate memory or arithmetic fault, so a
//                      test can see that the sanitizers still stop the shell
// With PANE_TEST_TRACE set, each start-up step is printed as "PANE-STEP <step>".
// PANE_TEST_START replaces the main window's start address; PANE_TEST_EXTRA_WINDOW adds one;
// PANE_TEST_REMOTE_GRANT adds a grant for remote pages.
// PANE_TEST_MOCK_CAPTURE gives the window the engine's fake camera and microphone.
// PANE_TEST_PAGE_SCRIPT names a script file added to every page, built-in error pages included;
// PANE_TEST_REMOTE_REPORTS lets remote pages (and so those error pages) call `test_report`.
// PANE_TEST_NO_DROPS turns the main window's drag_drop_enabled off.
// PANE_TEST_REFUSE_THREADS=<step>: from that start-up step on, no thread can start.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "definition.hpp"
#include "extra_window.hpp"
#include "pane/json.hpp"
#include "refuse_threads.hpp"
#include "run.hpp"

namespace {

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

#if defined(__SANITIZE_ADDRESS__)
// Faults the sanitizers must catch, each one of the kinds our own code could make.
volatile int fault_index = 8;
void heap_overflow() {
  char* bytes = new char[8];
  bytes[fault_index] = 1;
  delete[] bytes;
}
void use_after_free() {
  char* bytes = new char[8];
  delete[] bytes;
  bytes[fault_index - 8] = 1;
}
void signed_overflow() {
  volatile int big = INT_MAX;
  fault_index = big + fault_index;
}
constexpr std::pair<std::string_view, void (*)()> kFaults[] = {
    {"heap-overflow", heap_overflow},
    {"use-after-free", use_after_free},
    {"signed-overflow", signed_overflow},
};
#endif

bool test_commands(pane::Invocation& call) {
  if (call.key == "test_report") {
    const pane::Json* body = std::get_if<pane::Json>(&call.body);
    pane::Json line = {{"window", call.window}, {"body", body ? *body : pane::Json()}};
    print_line("PANE-TEST " + line.dump(-1, ' ', false, pane::Json::error_handler_t::replace));
    call.reply.resolve(pane::Json(true));
    return true;
  }
#if defined(__SANITIZE_ADDRESS__)
  if (call.key == "test_fault") {
    const pane::Json* body = std::get_if<pane::Json>(&call.body);
    std::string kind = body && body->is_object() ? body->value("kind", "") : "";
    for (const auto& [name, fault] : kFaults)
      if (name == kind) fault();
    call.reply.resolve(pane::Json(false));  // reached only when nothing stopped the shell
    return true;
  }
#endif
  if (call.key == "test_exit") {
    const pane::Json* body = std::get_if<pane::Json>(&call.body);
    int code =
        body && body->is_object() && body->value("code", 0) != 0 ? body->value("code", 0) : 0;
    std::fflush(stdout);
    std::_Exit(code);
  }
  return false;
}

}  // namespace

int main() {
  vorix::RunOptions options;
  options.extra_handler = test_commands;
  if (std::getenv("PANE_TEST_MOCK_CAPTURE") != nullptr)
    options.adjust_features = [](pane::WebFeatures& f) { f.mock_capture_devices = true; };
  const bool trace = std::getenv("PANE_TEST_TRACE") != nullptr;
  const char* refuse_at = std::getenv("PANE_TEST_REFUSE_THREADS");
  if (trace || refuse_at != nullptr) {
    options.observer = [trace, refuse_at](std::string_view step) {
      if (trace) print_line("PANE-STEP " + std::string(step));
      if (refuse_at != nullptr && step == refuse_at) pane::testing::refuse_new_threads();
    };
  }
  // PANE_TEST_START replaces the main window's start address; PANE_TEST_BAD_DEFINITION makes
  // the definition's creation fail on its invalid version.
  options.make_definition = [] {
    pane::AppDefinition d = vorix::make_definition();
    if (const char* start = std::getenv("PANE_TEST_START"))
      d.settings.app.windows.front().url = pane::WindowUrl::parse(start);
    // PANE_TEST_EXTRA_WINDOW=<label>=<start address> adds a second window.
    pane::testing::add_extra_window(d, std::getenv("PANE_TEST_EXTRA_WINDOW"));
    // PANE_TEST_REMOTE_GRANT=<URL pattern> opens plugin:app|name to remote pages whose URL
    // the pattern matches, in the window `main`.
    if (const char* pattern = std::getenv("PANE_TEST_REMOTE_GRANT")) {
      pane::ResolvedAccess access = d.access_control.resolved();
      access.allowed["plugin:app|name"].push_back(pane::GrantRecord{
          .context = {.local = false, .url_pattern = pattern}, .windows = {"main"}});
      d.access_control = pane::AccessTable(std::move(access));
    }
    if (const char* path = std::getenv("PANE_TEST_PAGE_SCRIPT")) {
      std::ifstream in(path);
      std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!d.global_page_scripts) d.global_page_scripts.emplace();
      d.global_page_scripts->push_back(script);
    }
    if (std::getenv("PANE_TEST_NO_DROPS") != nullptr)
      d.settings.app.windows.front().drag_drop_enabled = false;
    if (std::getenv("PANE_TEST_REMOTE_REPORTS") != nullptr) {
      pane::ResolvedAccess access = d.access_control.resolved();
      pane::GrantRecord any_remote;
      any_remote.context = pane::ExecutionContext{false, "*"};
      any_remote.windows = {"main"};
      access.allowed["test_report"].push_back(any_remote);
      d.access_control = pane::AccessTable(std::move(access));
    }
    if (std::getenv("PANE_TEST_BAD_DEFINITION") != nullptr)
      d.identity.version = pane::SemVer::parse("0.1");
    return d;
  };
  vorix::run(options);
}
