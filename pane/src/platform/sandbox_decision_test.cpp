/*
 * Checks the sandbox decision with tables of inputs and expected answers, without a real bus or
 * sandbox. The first test feeds addresses to the parser; the second starts from facts that pass,
 * spoils one or two per row and compares the refusal word for word. Changing a message or the
 * order of the checks in sandbox_refusal therefore means changing the rows here.
 */
#include "platform/sandbox_decision.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

TEST(SandboxDecision, BusSocketFolderFromTheAddress) {
  struct Case {
    const char* address;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"unix:path=/run/user/1000/bus", "/run/user/1000"},
      {"unix:path=/run/user/1000/bus,guid=0123abcd", "/run/user/1000"},
      {"unix:guid=0123abcd,path=/tmp/dbus-x/socket", "/tmp/dbus-x"},
      {"unix:path=/bus", "/"},
      {"unix:path=/tmp/with%20space/bus", "/tmp/with space"},
      // Only the first address is tried here; later ones are fallbacks of the bus library.
      {"unix:path=/a/bus;unix:path=/b/bus", "/a"},
      {"unix:abstract=/tmp/dbus-abc", std::nullopt},
      {"unix:tmpdir=/tmp", std::nullopt},
      {"tcp:host=localhost,port=1234", std::nullopt},
      {"unix:path=relative/bus", std::nullopt},
      {"unix:path=/tmp/bad%2", std::nullopt},
      {"unix:path=/tmp/bad%zz/bus", std::nullopt},
      {"", std::nullopt},
  };
  // The address is streamed into the failure message, since the loop would otherwise not show
  // which row failed.
  for (const Case& c : cases) EXPECT_EQ(bus_socket_folder(c.address), c.folder) << c.address;
}

TEST(SandboxDecision, RefusalNamesTheFirstMissingPiece) {
  // The runtime and configuration folders stay empty here because their flags default to true, and
  // a folder's name is used just for the text of a refusal.
  SandboxFacts ready;
  ready.bwrap = "/usr/bin/bwrap";
  ready.bwrap_runnable = true;
  ready.proxy = "/usr/bin/xdg-dbus-proxy";
  ready.proxy_runnable = true;
  ready.bus_folder = "/run/user/1000";
  ready.bus_folder_resolved = "/run/user/1000";
  EXPECT_EQ(sandbox_refusal(ready), std::nullopt);
  // Inside a real Flatpak sandbox the engine uses that sandbox.
  SandboxFacts in_flatpak = ready;
  in_flatpak.flatpak_info_present = in_flatpak.flatpak_info_mounted = true;
  EXPECT_EQ(sandbox_refusal(in_flatpak), std::nullopt);

  struct Case {
    // Lambdas without captures convert to this plain function pointer, so a row can hold its own
    // edit of the facts.
    void (*change)(SandboxFacts&);
    const char* reason;
  };
  const Case cases[] = {
      {[](SandboxFacts& f) { f.bwrap_runnable = false; }, "no runnable bwrap at /usr/bin/bwrap"},
      {[](SandboxFacts& f) {
         // With both programs missing the answer names bwrap alone, which pins its check before
         // the proxy's.
         f.bwrap_runnable = false;
         f.proxy_runnable = false;
       },
       "no runnable bwrap at /usr/bin/bwrap"},
      {[](SandboxFacts& f) { f.proxy_runnable = false; },
       "no runnable xdg-dbus-proxy at /usr/bin/xdg-dbus-proxy"},
      {[](SandboxFacts& f) { f.bus_folder_exists = false; },
       "the session bus folder /run/user/1000 does not exist"},
      {[](SandboxFacts& f) {
         f.runtime_folder = "/home/u/.cache";
         f.runtime_folder_writable = false;
       },
       "the runtime folder /home/u/.cache is not writable"},
      {[](SandboxFacts& f) {
         f.config_folder = "/home/u/.config";
         f.config_folder_reachable = false;
       },
       "the configuration folder /home/u/.config cannot be read"},
      {[](SandboxFacts& f) { f.trial_error = "bwrap cannot start a sandbox here (x)"; },
       "bwrap cannot start a sandbox here (x)"},
      {[](SandboxFacts& f) { f.bus_folder = f.bus_folder_resolved = "/"; },
       "the session bus socket lies directly in /, which the sandbox would have to bind as the "
       "whole root"},
      {[](SandboxFacts& f) {
         // A folder that merely resolves to the root is refused too, and the message shows both
         // names so the user can see why /tmp/up is a problem.
         f.bus_folder = "/tmp/up";
         f.bus_folder_resolved = "/";
       },
       "the session bus socket lies directly in /tmp/up (that is, /), which the sandbox would "
       "have to bind as the whole root"},
      {[](SandboxFacts& f) { f.flatpak_info_present = true; },
       "/.flatpak-info exists outside a Flatpak sandbox, so the engine takes this machine for "
       "one and will not sandbox web content"},
      {[](SandboxFacts& f) {
         // The Flatpak file is reported even though bwrap is missing as well, so that check has to
         // stay first.
         f.flatpak_info_present = true;
         f.bwrap_runnable = false;
       },
       "/.flatpak-info exists outside a Flatpak sandbox, so the engine takes this machine for "
       "one and will not sandbox web content"},
  };
  for (const Case& c : cases) {
    // Each row edits a fresh copy; otherwise one row's damage would carry over and hide the reason
    // the next one expects.
    SandboxFacts facts = ready;
    c.change(facts);
    EXPECT_EQ(sandbox_refusal(facts), c.reason);
  }
}

}  // namespace
}  // namespace pane::detail
