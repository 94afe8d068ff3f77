// The hooks that a program installs once at start-up, installed once
// before any test of a test program runs:
//
//   [[maybe_unused]] ::testing::Environment* const start_up =
//       ::testing::AddGlobalTestEnvironment(new StartUp([] { ...install...(); }));
#pragma once

#include <gtest/gtest.h>

class StartUp : public ::testing::Environment {
 public:
  explicit StartUp(void (*install)()) : install_(install) {}
  void SetUp() override { install_(); }

 private:
  void (*install_)();
};
