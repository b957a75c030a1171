// The floor for start-up as the program is now linked: C++, static-pie,
// with the C library and the C++ runtime inside.
#include <iostream>

int main() {
  std::cout << "trivial 1.0\n";
  return 0;
}
