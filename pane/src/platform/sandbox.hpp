#pragma once

// The engine's sandbox for web content processes: namespaces, seccomp and a filtered bus
// proxy, run by bwrap. It is turned on only where a cheap trial shows it can start; otherwise
// pages run without it and one line on standard error says why.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/sandbox_decision.hpp"

namespace pane::detail {

// Starts the trial early, so that it runs while the toolkit starts.
void start_sandbox_probe();

// Turns the sandbox on for a new context before its first web process, with the bundle's
// folder readable inside, or says once why it stays off.
void apply_sandbox(WebKitWebContext* context, const std::optional<std::string>& bundle_dir);

}  // namespace pane::detail
