/* The floor for start-up: a program that only links libcurl (as the real
 * program does) and prints one line. It never calls into libcurl, so what it
 * costs is the loading of libcurl and its libraries. */
#include <curl/curl.h>
#include <stdio.h>

/* Keeps the reference to libcurl, whatever the linker's defaults. */
void *volatile keep_libcurl = (void *)&curl_easy_init;

int main(void) {
  puts("trivial 1.0");
  return 0;
}
