/* Preloaded into the sanitizer test run: dlclose leaves libraries mapped.
 *
 * The plug-in links libstdc++ statically, and that copy allocates its
 * exception emergency pool when loaded and never frees it. Once a test
 * unloads the plug-in, LeakSanitizer finds the pool unreferenced and reports
 * 72704 bytes from an unknown module at exit, in every test program that
 * closes the library. Keeping the library mapped keeps the pool reachable, so
 * the remaining reports are the plug-in's and the tests' own. */
#include <stddef.h>

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
