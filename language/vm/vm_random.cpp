#include "language/vm/vm_random.h"

#include <mutex>
#include <random>

namespace {

// Draws come from any thread that runs scripts; one lock keeps the
// generator's state whole.
std::mutex g_lock;
std::mt19937_64 g_generator{0x51B1DA7Eu};

}  // namespace

void vm_random_seed(uint64_t seed) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_generator.seed(seed);
}

double vm_random_uniform() {
  std::lock_guard<std::mutex> hold(g_lock);
  // 53 random bits: exactly representable, strictly below 1.
  return static_cast<double>(g_generator() >> 11) * 0x1.0p-53;
}

int32_t vm_random_draw(int32_t n) {
  const auto k = static_cast<int64_t>(vm_random_uniform() * n);
  return static_cast<int32_t>((k < n ? k : n - 1) + 1);
}
