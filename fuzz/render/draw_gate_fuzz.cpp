// Any bytes checked as a Draw file: the checker reads nothing outside them
// (the sanitizers watch), always ends, and the quiet gate refuses exactly
// the data with a fatal problem other than the internal path tags it lets
// through.
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/drawfiles/drawcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  // A copy of exactly the input's size, so that any read past it is caught.
  std::vector<uint8_t> file(data, data + size);
  const uint32_t n = static_cast<uint32_t>(size);
  int fatal_other_than_tags = 0;
  const int strict = drawcheck_walk(file.data(), n, [&](const DrawProblem& p) {
    if (p.severity == kDrawCheckFatal && std::strcmp(p.token, "ChkP2") != 0) ++fatal_other_than_tags;
  }, false);
  const bool gate = drawcheck_gate(file.data(), n);
  if ((strict & kDrawCheckFatal) == 0 && !gate) __builtin_trap();
  if (fatal_other_than_tags > 0 && gate) __builtin_trap();
  return 0;
}
