// The one fuzz program: libFuzzer's entry points, passed on to the target
// that the program's own name chooses.  The program is reached through a
// link per target, fuzz_NAME; the name is read from argv[0] before
// libFuzzer reads any input.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_targets.h"

namespace {

const FuzzTarget* g_target = nullptr;

const FuzzTarget* target_named(const char* path) {
  const char* leaf = std::strrchr(path, '/');
  leaf = leaf ? leaf + 1 : path;
  if (std::strncmp(leaf, "fuzz_", 5) == 0) leaf += 5;
  for (const FuzzTarget* t = kFuzzTargets; t->name; ++t)
    if (std::strcmp(t->name, leaf) == 0) return t;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  g_target = *argc > 0 ? target_named((*argv)[0]) : nullptr;
  if (!g_target) {
    std::fprintf(stderr, "fuzz_targets: run it as fuzz_NAME, one of:\n");
    for (const FuzzTarget* t = kFuzzTargets; t->name; ++t) std::fprintf(stderr, "  fuzz_%s\n", t->name);
    std::exit(2);
  }
  return g_target->initialize ? g_target->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return g_target->input(data, size); }
