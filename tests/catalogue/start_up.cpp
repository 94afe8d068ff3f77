// The layouts' hooks that the program installs once at start-up, installed
// once before any test of this program runs.
#include <gtest/gtest.h>

#include "layouts/catalogue_hooks.h"

namespace {

class StartUp : public ::testing::Environment {
 public:
  void SetUp() override { layouts_install_catalogue_hooks(); }
};

[[maybe_unused]] ::testing::Environment* const start_up = ::testing::AddGlobalTestEnvironment(new StartUp);

}  // namespace
