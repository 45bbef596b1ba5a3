// The launcher's Exec-line scanner over fuzzed lines and launcher arguments. A scan either
// fails with a status or gives a NULL-terminated list that starts with a command word and
// holds every launcher argument once, in order.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exec_line.h"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> args;
  for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
    std::string arg = in.ConsumeRandomLengthString(24);
    args.push_back(arg.c_str());  // a C argument ends at its first NUL
  }
  bool exec_key = in.ConsumeIntegralInRange(0, 15) != 0;
  std::string line = (exec_key ? "Exec=" : "") + in.ConsumeRemainingBytesAsString();

  std::vector<const char*> raw;
  for (const std::string& a : args) raw.push_back(a.c_str());
  exec_line_result result;
  exec_line_status status = exec_line_build(line.c_str(), raw.data(), raw.size(), &result);

  const char* text = line.c_str();  // the scanner sees the line up to its first NUL
  std::size_t length = std::strcspn(text, "\r\n");
  if (std::strncmp(text, "Exec=", 5) != 0) {
    fuzz::check(status == EXEC_LINE_NOT_EXEC, "a line without the key is refused");
    return 0;
  }
  if (length > EXEC_LINE_MAX) {
    fuzz::check(status == EXEC_LINE_TOO_LONG, "a long line is refused");
    return 0;
  }
  fuzz::check(status != EXEC_LINE_NOT_EXEC && status != EXEC_LINE_TOO_LONG, "status fits");
  if (status != EXEC_LINE_OK) return 0;

  fuzz::check(result.argc >= 1 && result.argv[result.argc] == nullptr, "NULL-terminated");
  fuzz::check(result.argc <= length / 2 + 1 + args.size(), "no more words than the line holds");
  std::size_t next = 0;
  for (std::size_t i = 0; i < result.argc; ++i) {
    fuzz::check(result.argv[i] != nullptr, "no NULL inside the list");
    if (i > 0 && next < args.size() && args[next] == result.argv[i]) ++next;
  }
  fuzz::check(next == args.size(), "every launcher argument is passed on, in order");
  for (std::size_t i = 0; i < result.warning_count; ++i) {
    char small[8];
    char full[128];
    int n = exec_line_format_warning(&result.warnings[i], full, sizeof full);
    fuzz::check(n > 0 && static_cast<std::size_t>(n) < sizeof full && full[n - 1] == '\n',
                "a warning is one line");
    (void)exec_line_format_warning(&result.warnings[i], small, sizeof small);
    fuzz::check(std::strlen(small) < sizeof small, "a short buffer is cut, not overrun");
  }
  exec_line_free(&result);
  exec_line_free(&result);  // freeing twice is harmless: the first call clears the record
  return 0;
}
