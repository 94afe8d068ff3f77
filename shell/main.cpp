// quillbase: the program.
//
// The program has no window yet: the engine underneath is being built first.
// Until it has one, it says so rather than pretend.
#include <cstdio>

#include "host/messages.h"

int main() {
  std::printf("%s\n", msgs_lookup("NoWindow:Quillbase has no window yet: only its engine and tests exist so far."));
  return 0;
}
