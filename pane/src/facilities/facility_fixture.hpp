#pragma once

// Test helper: runs one facility command against an application without a toolkit, and
// records the scripts it would run in pages. Windows the test made can be added by label.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pane/facility.hpp"

namespace pane::detail::testing {

class FakeApp : public AppContext {
 public:
  AppDefinition def;
  StateStore store;
  std::vector<std::pair<std::string, std::string>> scripts;    // web view label, script
  std::vector<std::pair<std::string, WindowHandle*>> windows;  // label, owned by the test
  std::optional<Theme> theme;

  const AppDefinition& definition() const override { return def; }
  StateStore& state() override { return store; }
  void post(std::function<void()> task) override { task(); }
  void evaluate_script(std::string_view webview, std::string script) override {
    scripts.emplace_back(std::string(webview), std::move(script));
  }
  void evaluate_script_in(std::string_view webview, const FrameRef& frame,
                          std::string script) override {
    framed.push_back({std::string(webview), frame, std::move(script)});
  }
  WindowHandle* window(std::string_view label) const override {
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const auto& w) { return w.first == label; });
    return it == windows.end() ? nullptr : it->second;
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& w : windows) labels.push_back(w.first);
    return labels;
  }
  std::optional<Theme> desktop_theme() const override { return theme; }
  struct Framed {
    std::string webview;
    FrameRef frame;
    std::string script;
  };
  std::vector<Framed> framed;
};

struct Answer {
  bool handled = false;
  bool answered = false;
  bool ok = false;
  ReplyValue value;

  // The JSON answer; an empty value when the answer was bytes.
  Json json() const {
    const Json* j = std::get_if<Json>(&value);
    return j ? *j : Json();
  }
  // The rejection text; empty when the call succeeded.
  std::string error() const {
    const Json* j = std::get_if<Json>(&value);
    return !ok && j && j->is_string() ? j->get<std::string>() : std::string();
  }
};

// Dispatches the way the runtime does: a thrown exception rejects the call with its text.
inline Answer call(Facility& facility, AppContext& app, std::string command, Body body,
                   std::string webview = "main") {
  Answer answer;
  Invocation inv;
  inv.key = "plugin:" + std::string(facility.name()) + "|" + command;
  inv.command = std::move(command);
  inv.body = std::move(body);
  inv.window = webview;
  inv.webview = std::move(webview);
  inv.reply = Reply([&answer](bool ok, ReplyValue value) {
    answer.answered = true;
    answer.ok = ok;
    answer.value = std::move(value);
  });
  try {
    answer.handled = facility.handle(app, inv);
  } catch (const std::exception& e) {
    answer.handled = true;
    inv.reply.reject(e.what());
  }
  return answer;
}

}  // namespace pane::detail::testing
