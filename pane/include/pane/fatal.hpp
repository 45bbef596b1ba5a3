#pragma once

// Fatal start-up failures: one report on standard error, then exit status 101.

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace pane {

inline constexpr int kFatalExitStatus = 101;

// The environment variable that makes a fatal report print a backtrace.
inline constexpr std::string_view kBacktraceVariable = "PANE_BACKTRACE";

// The report, without the trailing backtrace: an empty line, the thread line, the message line
// and the hint. `thread_id` is the kernel's id of the failing thread.
std::string format_fatal_report(std::string_view thread_name, long thread_id,
                                std::string_view message, const std::source_location& where);

// Writes the report for the calling thread (and a backtrace when asked for).
void report_fatal(std::string_view message,
                  const std::source_location& where = std::source_location::current());

// Writes the report for the calling thread (and a backtrace when asked for) and ends the
// process with status 101.
[[noreturn]] void fatal(std::string_view message,
                        const std::source_location& where = std::source_location::current());

// The name the calling thread carries in reports ("main" on the main thread).
void set_current_thread_name(std::string name);
const std::string& current_thread_name();

}  // namespace pane
