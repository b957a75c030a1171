/* Preloaded into a process by scripts/bench: when the process exits, writes
 * its memory totals (/proc/self/smaps_rollup) to the file named by
 * SMAPS_AT_EXIT, to tell its private memory from the shared library pages
 * that make up most of its peak resident set. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((destructor)) static void write_smaps_rollup(void) {
  const char *path = getenv("SMAPS_AT_EXIT");
  if (path == NULL || *path == '\0') return;
  FILE *in = fopen("/proc/self/smaps_rollup", "r");
  FILE *out = fopen(path, "w");
  if (in != NULL && out != NULL) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
  }
  if (in != NULL) fclose(in);
  if (out != NULL) fclose(out);
}
