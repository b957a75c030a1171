#include <cstdio>

int main() {
  std::fputs("tavrell-cpanel-plugin: not available yet\n", stderr);
  return 1;
}
