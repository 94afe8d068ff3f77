// The generator behind Random: one per program, seeded once at start-up
// (language_install_services) and by tests that want a known sequence.
#pragma once

#include <cstdint>

void vm_random_seed(uint64_t seed);
// Uniform in [0, 1).
double vm_random_uniform();
// 1 + floor(u × n) for n >= 1: every value of 1..n, none outside.
int32_t vm_random_draw(int32_t n);
