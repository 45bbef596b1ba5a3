/* Splits a desktop entry's Exec line into the executable's argument list.
 * Pure: no I/O, no environment; warnings are returned, not printed, so the
 * scanner can be tested and fuzzed on its own. */
#ifndef VORIX_EXEC_LINE_H
#define VORIX_EXEC_LINE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest Exec line the launcher accepts, "Exec=" included. */
#define EXEC_LINE_MAX 255

enum exec_line_status {
  EXEC_LINE_OK = 0,
  EXEC_LINE_NOT_EXEC,   /* the line does not begin with "Exec=" */
  EXEC_LINE_TOO_LONG,   /* more than EXEC_LINE_MAX characters before its end */
  EXEC_LINE_NO_COMMAND, /* "Exec=" with no command word */
  EXEC_LINE_NO_MEMORY
};

enum exec_line_warning_kind {
  EXEC_LINE_UNSUPPORTED_CODE, /* %c, %i, %k */
  EXEC_LINE_INVALID_CODE      /* any other letter */
};

struct exec_line_warning {
  enum exec_line_warning_kind kind;
  char letter; /* '\0' when the word is a lone "%" */
};

struct exec_line_result {
  char** argv; /* argc words then NULL; argv[0] is the command word */
  size_t argc;
  struct exec_line_warning* warnings;
  size_t warning_count;
};

/* Scans `line` (which may run on past its "\n" or "\r") and builds the
 * argument list from its words and the launcher's own arguments `args`.
 * On EXEC_LINE_OK the caller owns `out` and frees it with exec_line_free. */
enum exec_line_status exec_line_build(const char* line, const char* const* args, size_t nargs,
                                      struct exec_line_result* out);

void exec_line_free(struct exec_line_result* result);

/* The warning as the launcher prints it, newline included. */
int exec_line_format_warning(const struct exec_line_warning* warning, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
