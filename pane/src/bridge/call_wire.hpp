#pragma once

// The messages between the bridge's web-process side and the UI process. Plain constants only:
// both sides include this, and they see different engine headers.

#include <cstddef>
#include <cstdint>

namespace pane::wire {

// Web process to view: one page call, answered by a reply message.
inline constexpr const char* kCallMessage = "pane.call";
// (call key, command key, frame's origin, frame's URL, whether a frame around it has another
// origin, frame id, document number, body kind, body)
inline constexpr const char* kCallType = "(ssssbtuyay)";

// Body kinds.
inline constexpr std::uint8_t kJson = 0;
inline constexpr std::uint8_t kBytes = 1;
// Over the limit: not sent at all, so an oversized body never crosses into the UI process.
inline constexpr std::uint8_t kOversized = 2;

// Longer call keys and command names are refused on the page's side and dropped unread on the
// shell's: no real name comes near it, and a page's huge names would otherwise be copied and
// checked on the window's thread.
inline constexpr std::size_t kMaxNameBytes = 256;

// Larger bodies are refused, so one page cannot make the shell hold unbounded memory per call.
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

// The reply's name says whether the call succeeded; (body kind, body). JSON bodies end in a
// NUL so the web process reads them in place.
inline constexpr const char* kReplyOk = "ok";
inline constexpr const char* kReplyError = "error";
// A refusal by the access check, which holds for every later call of the same command from the
// same document at the same address: the page's side answers those itself.
inline constexpr const char* kReplyRefused = "refused";
inline constexpr const char* kReplyType = "(yay)";

// The module's settings, given when each web process starts: (the scheme of the shell's own
// pages, the origins whose frames may ask for camera, microphone and screen).
inline constexpr const char* kSettingsType = "(sas)";

// Web process to view, just before a trusted frame's media request reaches the engine: (the
// frame's origin, the kinds it asks for as bits of MediaKind).
inline constexpr const char* kMediaMessage = "pane.media";
inline constexpr const char* kMediaType = "(sy)";

// View to web process: a script for one document of one frame: (frame id, document, script).
inline constexpr const char* kRunMessage = "pane.run";
inline constexpr const char* kRunType = "(tus)";

}  // namespace pane::wire
