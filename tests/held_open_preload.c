// Preloaded into vireth by the quit test: an open of a file named "vireth-held-open" never returns
// (the thread waits for signals and goes on waiting after each), so that the thread that made it
// (the main thread, for a page's file read) is held for as long as the program runs. Every other
// open goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int held(const char* path) {
  const char* name = path ? strrchr(path, '/') : NULL;
  return strcmp(name ? name + 1 : (path ? path : ""), "vireth-held-open") == 0;
}

static int pass_on(const char* symbol, const char* path, int flags, mode_t mode) {
  int (*real)(const char*, int, ...) = NULL;
  *(void**)&real = dlsym(RTLD_NEXT, symbol);
  return real(path, flags, mode);
}

#define HOLD_OR_PASS(symbol)                                \
  mode_t mode = 0;                                          \
  if (flags & (O_CREAT | __O_TMPFILE)) {                    \
    va_list rest;                                           \
    va_start(rest, flags);                                  \
    mode = (mode_t)va_arg(rest, int);                       \
    va_end(rest);                                           \
  }                                                         \
  if (held(path))                                           \
    for (;;) pause();                                       \
  return pass_on(symbol, path, flags, mode);

int open(const char* path, int flags, ...) { HOLD_OR_PASS("open") }
int open64(const char* path, int flags, ...) { HOLD_OR_PASS("open64") }
