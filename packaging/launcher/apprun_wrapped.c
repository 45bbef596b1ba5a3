/* AppRun.wrapped: finds the bundle's desktop entry, turns its Exec line into
 * a command, points the search paths at the bundle and becomes that command.
 * Needs only the C library so that it runs before any bundled library. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "exec_line.h"

/* Longest "ROOT/entry.desktop" path the launcher opens. */
#define ENTRY_PATH_MAX 254

static _Noreturn void fail(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  exit(1);
}

static char* join(const char* a, const char* b) {
  size_t la = strlen(a), lb = strlen(b);
  char* s = malloc(la + lb + 1);
  if (s == NULL) fail("Error: Out of memory\n");
  memcpy(s, a, la);
  memcpy(s + la, b, lb + 1);
  return s;
}

static char* find_root(void) {
  char* exe = realpath("/proc/self/exe", NULL);
  if (exe == NULL) fail("Error: Could not access /proc/self/exe\n");
  char* slash = strrchr(exe, '/');
  if (slash == NULL) fail("Error: Could not access /proc/self/exe\n");
  if (slash == exe)
    slash[1] = '\0'; /* a launcher in "/" */
  else
    *slash = '\0';
  return exe;
}

static char* find_desktop_entry(const char* root) {
  DIR* dir = opendir(root);
  if (dir == NULL) fail("Error: Could not scan directory %s\n", root);
  char* name = NULL;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    const char* dot = strrchr(entry->d_name, '.');
    if (dot != NULL && strcmp(dot, ".desktop") == 0) {
      name = join(entry->d_name, "");
      break;
    }
  }
  closedir(dir);
  if (name == NULL) fail("Error: No .desktop files found\n");
  return name;
}

static char* read_exec_line(const char* root, const char* name) {
  size_t need = strlen(root) + 1 + strlen(name);
  if (need > ENTRY_PATH_MAX) {
    fail("Error: Path of the desktop file is longer than %d characters: %s/%s\n", ENTRY_PATH_MAX,
         root, name);
  }
  char* path = malloc(need + 1);
  if (path == NULL) fail("Error: Out of memory\n");
  stpcpy(stpcpy(stpcpy(path, root), "/"), name);

  FILE* file = fopen(path, "r");
  if (file == NULL) fail("Error: Could not open %s: %s\n", path, strerror(errno));
  char* line = NULL;
  size_t size = 0;
  while (getline(&line, &size, file) != -1) {
    if (strncmp(line, "Exec=", 5) == 0) {
      fclose(file);
      free(path);
      return line;
    }
  }
  fail("Error: Executable not found, make sure there is a line starting with 'Exec='\n");
}

static void build_command(const char* line, const char* entry, int argc, char** argv,
                          struct exec_line_result* command) {
  const char* const* args = (const char* const*)(argv + 1);
  switch (exec_line_build(line, args, argc > 0 ? (size_t)(argc - 1) : 0, command)) {
    case EXEC_LINE_OK:
      break;
    case EXEC_LINE_TOO_LONG:
      fail("Error: Exec line in %s is longer than %d characters\n", entry, EXEC_LINE_MAX);
    case EXEC_LINE_NO_COMMAND:
      fail("Error: Exec line in %s names no executable\n", entry);
    case EXEC_LINE_NOT_EXEC:
      fail("Error: Executable not found, make sure there is a line starting with 'Exec='\n");
    case EXEC_LINE_NO_MEMORY:
      fail("Error: Out of memory\n");
  }
  char text[128];
  for (size_t i = 0; i < command->warning_count; i++) {
    exec_line_format_warning(&command->warnings[i], text, sizeof text);
    fputs(text, stderr);
  }
}

enum env_mode {
  ENV_PREPEND, /* ROOT + each folder + ":", then the old value */
  ENV_REPLACE, /* ROOT + the one folder */
  ENV_FIXED    /* a fixed text */
};

struct env_rule {
  const char* name;
  enum env_mode mode;
  const char* text;        /* ENV_FIXED: the value; ENV_PREPEND: the old value when unset */
  const char* folders[11]; /* NULL-terminated, each under ROOT */
};

static const struct env_rule env_rules[] = {
    {"PYTHONHOME", ENV_REPLACE, NULL, {"/usr/", NULL}},
    {"PATH",
     ENV_PREPEND,
     NULL,
     {"/usr/bin/", "/usr/sbin/", "/usr/games/", "/bin/", "/sbin/", NULL}},
    {"LD_LIBRARY_PATH",
     ENV_PREPEND,
     NULL,
     {"/usr/lib/", "/usr/lib/i386-linux-gnu/", "/usr/lib/x86_64-linux-gnu/", "/usr/lib32/",
      "/usr/lib64/", "/lib/", "/lib/i386-linux-gnu/", "/lib/x86_64-linux-gnu/", "/lib32/",
      "/lib64/", NULL}},
    {"PYTHONPATH", ENV_PREPEND, NULL, {"/usr/share/pyshared/", NULL}},
    {"XDG_DATA_DIRS", ENV_PREPEND, "/usr/local/share/:/usr/share/", {"/usr/share/", NULL}},
    {"PERLLIB", ENV_PREPEND, NULL, {"/usr/share/perl5/", "/usr/lib/perl5/", NULL}},
    {"GSETTINGS_SCHEMA_DIR", ENV_PREPEND, NULL, {"/usr/share/glib-2.0/schemas/", NULL}},
    {"QT_PLUGIN_PATH",
     ENV_PREPEND,
     NULL,
     {"/usr/lib/qt4/plugins/", "/usr/lib/i386-linux-gnu/qt4/plugins/",
      "/usr/lib/x86_64-linux-gnu/qt4/plugins/", "/usr/lib32/qt4/plugins/",
      "/usr/lib64/qt4/plugins/", "/usr/lib/qt5/plugins/", "/usr/lib/i386-linux-gnu/qt5/plugins/",
      "/usr/lib/x86_64-linux-gnu/qt5/plugins/", "/usr/lib32/qt5/plugins/",
      "/usr/lib64/qt5/plugins/", NULL}},
    {"GST_PLUGIN_SYSTEM_PATH", ENV_PREPEND, NULL, {"/usr/lib/gstreamer", NULL}},
    {"GST_PLUGIN_SYSTEM_PATH_1_0", ENV_PREPEND, NULL, {"/usr/lib/gstreamer-1.0", NULL}},
    {"PYTHONDONTWRITEBYTECODE", ENV_FIXED, "1", {NULL}},
};

/* Before a variable is first changed, its value is kept in PRELAUNCH_PREFIX + its name: "="
 * and the value when it was set, empty when it was not. Programs that the shell starts for
 * the user get these back, so they run with the user's own environment. An earlier step of
 * the chain may have kept it already. */
#define PRELAUNCH_PREFIX "PANE_PRELAUNCH_"

static void keep_prelaunch_value(const char* name) {
  char* record = join(PRELAUNCH_PREFIX, name);
  if (getenv(record) == NULL) {
    const char* old = getenv(name);
    char* value = join(old != NULL ? "=" : "", old != NULL ? old : "");
    if (setenv(record, value, 1) != 0) fail("Error: Could not set %s\n", record);
    free(value);
  }
  free(record);
}

/* The rule's value; sized from its parts, so no ROOT is too long. */
static char* env_value(const char* root, const struct env_rule* rule) {
  if (rule->mode == ENV_FIXED) return join(rule->text, "");
  const char* old = "";
  if (rule->mode == ENV_PREPEND) {
    old = getenv(rule->name);
    if (old == NULL) old = rule->text != NULL ? rule->text : "";
  }
  const char* separator = rule->mode == ENV_PREPEND ? ":" : "";

  size_t root_len = strlen(root);
  size_t len = strlen(old);
  for (size_t i = 0; rule->folders[i] != NULL; i++) {
    len += root_len + strlen(rule->folders[i]) + strlen(separator);
  }
  char* value = malloc(len + 1);
  if (value == NULL) fail("Error: Out of memory\n");
  char* p = value;
  for (size_t i = 0; rule->folders[i] != NULL; i++) {
    p = stpcpy(stpcpy(stpcpy(p, root), rule->folders[i]), separator);
  }
  /* With nothing to follow, no trailing ":": an empty entry would put the
   * current directory on the command and library search paths. */
  if (old[0] == '\0' && p > value && p[-1] == ':') p--;
  stpcpy(p, old);
  return value;
}

int main(int argc, char** argv) {
  char* root = find_root();
  char* entry = find_desktop_entry(root);
  char* line = read_exec_line(root, entry);

  struct exec_line_result command;
  build_command(line, entry, argc, argv, &command);
  free(line);

  char* usr = join(root, "/usr");
  if (chdir(usr) != 0) fail("Error: Could not cd into %s\n", usr);

  for (size_t i = 0; i < sizeof env_rules / sizeof env_rules[0]; i++) {
    char* value = env_value(root, &env_rules[i]);
    keep_prelaunch_value(env_rules[i].name);
    if (setenv(env_rules[i].name, value, 1) != 0) {
      fail("Error: Could not set %s\n", env_rules[i].name);
    }
    free(value);
  }

  execvp(command.argv[0], command.argv);
  fail("Error: Error executing '%s': %s\n", command.argv[0], strerror(errno));
}
