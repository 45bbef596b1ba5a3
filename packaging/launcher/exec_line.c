/*
 * Turns one Exec line into a heap-allocated argument list in a single left-to-right pass: a word
 * is cut at the next unquoted space, then copied, replaced by launcher arguments or recorded as a
 * warning. One index into the launcher's arguments runs through the whole pass, so those that no
 * field code took are appended after the last word. Words of both kinds go through one
 * bounds-checked append, and a failure after allocation releases the partial result and leaves the
 * record empty.
 */
#include "exec_line.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char exec_key[] = "Exec=";

/* Returns NULL when memory runs out; `push` turns that into a failure, so callers pass the result
   on untested. */
static char* copy_span(const char* start, size_t len) {
  char* word = malloc(len + 1);
  if (word != NULL) {
    memcpy(word, start, len);
    word[len] = '\0';
  }
  return word;
}

/* Takes ownership of `word` whether it succeeds or not. `argc + 1` must stay below `cap` to keep a
   slot for the NULL, which is written after each append so that a partial list is terminated too. */
static int push(struct exec_line_result* out, size_t cap, char* word) {
  if (word == NULL || out->argc + 1 >= cap) {
    free(word);
    return 0;
  }
  out->argv[out->argc++] = word;
  out->argv[out->argc] = NULL;
  return 1;
}

static int push_arg(struct exec_line_result* out, size_t cap, const char* arg) {
  return push(out, cap, copy_span(arg, strlen(arg)));
}

/* Accepts a half-built record: `argc` counts just the words already stored, and either array may
   be NULL. */
void exec_line_free(struct exec_line_result* result) {
  if (result == NULL) return;
  if (result->argv != NULL) {
    for (size_t i = 0; i < result->argc; i++) free(result->argv[i]);
  }
  free(result->argv);
  free(result->warnings);
  result->argv = NULL;
  result->argc = 0;
  result->warnings = NULL;
  result->warning_count = 0;
}

enum exec_line_status exec_line_build(const char* line, const char* const* args, size_t nargs,
                                      struct exec_line_result* out) {
  /* Done before the first return, so the caller may pass an uninitialised record and free it
     whatever the status. */
  memset(out, 0, sizeof *out);
  if (strncmp(line, exec_key, sizeof exec_key - 1) != 0) return EXEC_LINE_NOT_EXEC;

  size_t line_len = strcspn(line, "\r\n");
  if (line_len > EXEC_LINE_MAX) return EXEC_LINE_TOO_LONG;

  /* Every word takes at least one character and one separator, so half the
   * line bounds the word count; the launcher's arguments may all follow. */
  size_t max_words = EXEC_LINE_MAX / 2 + 1;
  /* The word bound is 255 / 2 + 1 = 128; with 3 launcher arguments and the closing NULL that gives
     132 slots. */
  size_t cap = max_words + nargs + 1;
  out->argv = calloc(cap, sizeof *out->argv);
  out->warnings = calloc(max_words, sizeof *out->warnings);
  if (out->argv == NULL || out->warnings == NULL) {
    exec_line_free(out);
    return EXEC_LINE_NO_MEMORY;
  }

  const char* p = line + sizeof exec_key - 1;
  const char* end = line + line_len;
  size_t next_arg = 0;
  int is_command = 1;

  while (p < end) {
    const char* start = p;
    int quoted = 0;
    /* A quote only switches whether spaces split. The quote characters stay in the word, and an
       unclosed quote runs to the end of the line. */
    while (p < end && (quoted || *p != ' ')) {
      if (*p == '"') quoted = !quoted;
      p++;
    }
    size_t len = (size_t)(p - start);
    if (p < end) p++;       /* the separating space */
    if (len == 0) continue; /* a doubled space makes no empty word */

    int ok = 1;
    const char* code = NULL;
    /* A `%` counts as a field code only at the start of a word or right after its opening quote;
       `a%f` is copied as it stands. */
    if (start[0] == '%') {
      code = start;
    } else if (len > 1 && start[0] == '"' && start[1] == '%') {
      code = start + 1;
    }

    if (is_command) {
      ok = push(out, cap, copy_span(start, len));
      is_command = 0;
    } else if (code == NULL) {
      ok = push(out, cap, copy_span(start, len));
    } else {
      /* This letter alone decides: `%fxyz` acts as `%f` and the rest of the word is dropped. */
      char letter = (code + 1 < start + len) ? code[1] : '\0';
      switch (letter) {
        case 'f':
        case 'u':
          if (next_arg < nargs) ok = push_arg(out, cap, args[next_arg++]);
          break;
        case 'F':
        case 'U':
          while (ok && next_arg < nargs) ok = push_arg(out, cap, args[next_arg++]);
          break;
        case 'c':
        case 'i':
        case 'k':
          out->warnings[out->warning_count++] =
              (struct exec_line_warning){EXEC_LINE_UNSUPPORTED_CODE, letter};
          break;
        default:
          out->warnings[out->warning_count++] =
              (struct exec_line_warning){EXEC_LINE_INVALID_CODE, letter};
          break;
      }
    }
    if (!ok) {
      exec_line_free(out);
      return EXEC_LINE_NO_MEMORY;
    }
  }

  if (out->argc == 0) {
    exec_line_free(out);
    return EXEC_LINE_NO_COMMAND;
  }
  while (next_arg < nargs) {
    if (!push_arg(out, cap, args[next_arg++])) {
      exec_line_free(out);
      return EXEC_LINE_NO_MEMORY;
    }
  }
  return EXEC_LINE_OK;
}

int exec_line_format_warning(const struct exec_line_warning* warning, char* buf, size_t size) {
  const char* text = warning->kind == EXEC_LINE_UNSUPPORTED_CODE
                         ? "WARNING: Desktop file field code %%%c is not currently supported\n"
                         : "WARNING: Invalid desktop file field code %%%c\n";
  if (warning->letter == '\0') {
    /* A lone "%": say so without printing a NUL byte. */
    return snprintf(buf, size, "WARNING: Invalid desktop file field code %%\n");
  }
  /* As with `snprintf`, the result is the full text's length even when `buf` was too small and the
     text was cut. */
  return snprintf(buf, size, text, warning->letter);
}
