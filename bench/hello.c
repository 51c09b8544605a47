// The least a started program costs: linked statically, it prints one line and ends. The
// benchmark sets veldrim's start-up, on an empty list, beside it.

#include <stdio.h>

int main(void) {
  puts("hello");
  return 0;
}
