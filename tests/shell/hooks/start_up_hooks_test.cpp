// The program's own start-up installs every hook the program needs: after
// `app_start_program` (what `main` runs) every hook point is read back, and
// one left at a default that is not the real behaviour, without a stated
// reason, fails the test by name.
#include <gtest/gtest.h>

#include <string>

#include "host/files/app_directory.h"
#include "host/services/profile.h"
#include "shell/app/app_start_up.h"
#include "shell/app/hook_points.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

bool g_started = false;

// Once per process, as `main` does it: the profile in a folder of the
// test's own, the network off, no start-up choice (a modal box).
class ProgramStart : public ::testing::Environment {
 public:
  void SetUp() override {
    static TestDir dir("shell_hooks");
    profile_set_path(dir.path("profile.ini"));
    profile_put_string("Network", "enabled", "0");
    app_directory_set(QB_PROGRAM_DIR);
    const char* argv[] = {"quillbase", nullptr};
    g_started = app_start_program(1, argv, false);
  }
};

std::string lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += "\n  " + t;
  return out;
}

}  // namespace QB_FILE_NS

[[maybe_unused]] static ::testing::Environment* const program_start =
    ::testing::AddGlobalTestEnvironment(new QB_FILE_NS::ProgramStart);

TEST(StartUpHooks, TheProgramStarts) { EXPECT_TRUE(QB_FILE_NS::g_started); }

TEST(StartUpHooks, NoHookIsLeftEmptyWithoutAReason) {
  ASSERT_TRUE(QB_FILE_NS::g_started);
  const std::vector<std::string> problems = hook_points_unfilled();
  EXPECT_TRUE(problems.empty()) << problems.size() << " hook points:" << QB_FILE_NS::lines(problems);
}

// The ones that wait for someone's work, shown in the test's output so that
// they stay in sight.
TEST(StartUpHooks, PendingHooksAreShown) {
  std::vector<std::string> pending;
  for (const HookPoint& p : hook_points())
    if (p.reason) pending.push_back(std::string(p.name) + ": " + p.reason);
  std::printf("%zu hook points wait for work in progress:%s\n", pending.size(), QB_FILE_NS::lines(pending).c_str());
}
