/* Test fixture standing in for the shell: prints what it was started with. */
#include <stdio.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  char cwd[4096];
  printf("cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
  for (int i = 0; i < argc; i++) printf("arg=%s\n", argv[i]);
  for (char** e = environ; *e != NULL; e++) printf("env=%s\n", *e);
  return 0;
}
