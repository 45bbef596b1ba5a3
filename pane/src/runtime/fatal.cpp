/*
 * Writes a failure report to standard error and, for fatal failures, ends the process at once. The
 * report takes the thread's name from a variable each thread has for itself, and ends in either a
 * hint or a backtrace, as the environment asks. Reporting alone returns, so a thread can report
 * its failure and leave the exit to the one waiting for it.
 */
#include "pane/fatal.hpp"

#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pane {
namespace {

// The process's first thread is `main` from the start, so a failure before the runtime names it
// (the creation thread not starting, say) still reports the right thread.
std::string initial_thread_name() { return syscall(SYS_gettid) == getpid() ? "main" : "<unnamed>"; }

// Each thread gets its own copy; the system thread id equals the process id only in the first
// thread.
thread_local std::string t_thread_name = initial_thread_name();

// Unset, empty and `0` all mean no; other values, even `no`, mean yes.
bool backtrace_requested() {
  const char* value = std::getenv(std::string(kBacktraceVariable).c_str());
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

}  // namespace

void set_current_thread_name(std::string name) { t_thread_name = std::move(name); }
const std::string& current_thread_name() { return t_thread_name; }

std::string format_fatal_report(std::string_view thread_name, long thread_id,
                                std::string_view message, const std::source_location& where) {
  std::string out = "\nthread '";
  out += thread_name;
  out += "' (" + std::to_string(thread_id) + ") panicked at ";
  out += where.file_name();
  out += ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
  out += message;
  out += "\nnote: run with `";
  out += kBacktraceVariable;
  out += "=1` environment variable to display a backtrace\n";
  return out;
}

void report_fatal(std::string_view message, const std::source_location& where) {
  std::string report =
      format_fatal_report(t_thread_name, static_cast<long>(syscall(SYS_gettid)), message, where);
  // The search runs from the end, so a message that itself contains `note: ` is not cut.
  if (backtrace_requested()) {
    // Replace the hint with the backtrace itself.
    report.erase(report.rfind("note: "));
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fputs("stack backtrace:\n", stderr);
    // The frames are written straight to the descriptor, past the stream's buffer, so the text
    // before them has to be out first.
    std::fflush(stderr);
    void* frames[128];
    // A deeper stack is cut off after 128 frames.
    int n = backtrace(frames, 128);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
  } else {
    std::fwrite(report.data(), 1, report.size(), stderr);
  }
  std::fflush(stderr);
}

void fatal(std::string_view message, const std::source_location& where) {
  report_fatal(message, where);
  // Skips exit handlers and static destructors, which could hang or fail in a process already
  // broken.
  std::_Exit(kFatalExitStatus);
}

}  // namespace pane
