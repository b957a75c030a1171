// The floor for start-up as the program is now linked: C++ with the shared
// C++ runtime, libcurl not linked (the program loads it only for requests).
#include <iostream>

int main() {
  std::cout << "trivial 1.0\n";
  return 0;
}
