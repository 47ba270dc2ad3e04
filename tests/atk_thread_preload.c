// Preloaded into vireth by the desktop session's tests: the accessibility toolkit's objects live
// on the GTK main thread, so each entry point below that runs on another thread writes a GTK-style
// CRITICAL line to the standard error, which fails the test that runs (tests/vireth_child.h).
// These are the calls the accessibility bridge makes first for any request about a window.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

// Only vireth itself is checked: the programs it starts (its web views' processes) start without
// this library. In the sanitizer build the preload list also holds the sanitizer's runtime, which
// those programs were not built with: preloaded into them, the web views never draw their pages.
__attribute__((constructor)) static void leave_the_programs_it_starts_alone(void) { unsetenv("LD_PRELOAD"); }

static void check(const char* what) {
  if ((pid_t)syscall(SYS_gettid) == getpid()) return;
  char name[32] = "?";
  FILE* f = fopen("/proc/thread-self/comm", "r");
  if (f) {
    if (fgets(name, sizeof name, f)) {
      for (char* c = name; *c; ++c)
        if (*c == '\n') *c = 0;
    }
    fclose(f);
  }
  fprintf(stderr, "(vireth:%d): Atk-CRITICAL **: %s called on the thread \"%s\", not the main thread\n", getpid(), what,
          name);
}

#define WRAP(ret, fn, params, args)              \
  ret fn params {                                \
    static ret(*real) params;                    \
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, #fn); \
    check(#fn);                                  \
    return real args;                            \
  }

typedef struct _AtkObject AtkObject;
typedef struct _AtkStateSet AtkStateSet;

WRAP(AtkStateSet*, atk_object_ref_state_set, (AtkObject * o), (o))
WRAP(const char*, atk_object_get_name, (AtkObject * o), (o))
WRAP(int, atk_object_get_n_accessible_children, (AtkObject * o), (o))
WRAP(AtkObject*, atk_object_ref_accessible_child, (AtkObject * o, int i), (o, i))
WRAP(int, atk_object_get_role, (AtkObject * o), (o))
