/* Linked into sanitizer builds only. The squashfs library's handle for an open file is freed
 * when the kernel releases the file; when the payload ends with a file of the mount still
 * open, the runtime unmounts and exits before that release arrives, so the handle is still
 * held at exit. The runtime is started with a clean environment, so the suppression is built
 * in rather than passed in LSAN_OPTIONS, and a suppressed leak stays silent: the runtime's
 * standard error belongs to the program it runs. */
const char* __lsan_default_suppressions(void);
const char* __lsan_default_options(void);

const char* __lsan_default_suppressions(void) { return "leak:sqfs_ll_op_open\n"; }

const char* __lsan_default_options(void) { return "print_suppressions=0"; }
