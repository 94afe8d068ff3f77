// The start-up sequence: its steps in order, which of them stop it, and
// the default databases it cannot start without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/files/app_directory.h"
#include "shell/app/app_start.h"
#include "storage/handles/default_databases.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

std::vector<int>& ran() {
  static std::vector<int> r;
  return r;
}
// Steps count from 0, so -1 matches none of them and lets the run succeed.
int g_failing = -1;

// The number is a template argument because a plain function pointer cannot carry a value of its
// own. A step records itself before it may fail, so a failing step counts as run.
template <int N>
Err step(int, const char* const*) {
  ran().push_back(N);
  if (N == g_failing) return err_make(1, "StepFail:Step %d failed", N);
  return Err();
}

// A table of the program's own shape: the same names and stop flags, each
// step recording itself.
std::vector<AppStartStep> recording_steps() {
  static Err (*const runs[])(int, const char* const*) = {
      step<0>,  step<1>,  step<2>,  step<3>,  step<4>,  step<5>,  step<6>,  step<7>,  step<8>,  step<9>,  step<10>,
      step<11>, step<12>, step<13>, step<14>, step<15>, step<16>, step<17>, step<18>, step<19>, step<20>, step<21>,
      step<22>, step<23>, step<24>, step<25>, step<26>, step<27>, step<28>, step<29>, step<30>, step<31>};
  // This is a copy, so the program's own table keeps its functions. A step added to that table
  // needs an entry in runs too.
  std::vector<AppStartStep> steps = app_start_steps();
  for (size_t i = 0; i < steps.size(); ++i) steps[i].run = runs[i];
  return steps;
}

TEST(AppStart, TheStepsAndTheirOrder) {
  const auto& steps = app_start_steps();
  ASSERT_EQ(steps.size(), 32u);
  const char* const names[] = {"host set-up",   "host set-up, second part", "paste buffer", "choices",
                               "desktop resources", "memory reserve", "task", "task events", "graphics",
                               "mode factors",  "font resolution", "eigen factors", "holidays", "date displays",
                               "Boolean sprites", "border dialogue", "templates", "password window", "task handler",
                               "coroutines",    "window titles", "record views", "menus", "menu driver",
                               "menu messages", "icon bar", "database window drags", "server idle",
                               "flush at exit", "default databases", "messages", "graphs"};
  const std::vector<int> go_on = {2, 6, 11, 15, 17, 19, 28};
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_STREQ(steps[i].name, names[i]);
    const bool stops = std::find(go_on.begin(), go_on.end(), static_cast<int>(i)) == go_on.end();
    EXPECT_EQ(steps[i].stops, stops) << steps[i].name;
  }
}

TEST(AppStart, AllStepsRunInOrder) {
  ran().clear();
  g_failing = -1;
  EXPECT_TRUE(app_start_run(recording_steps(), 0, nullptr).ok());
  ASSERT_EQ(ran().size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(ran()[static_cast<size_t>(i)], i);
}

TEST(AppStart, AFailingStoppingStepEndsStartUpWithItsError) {
  for (int failing : {0, 3, 16, 29, 31}) {
    ran().clear();
    g_failing = failing;
    Err e = app_start_run(recording_steps(), 0, nullptr);
    ASSERT_TRUE(e.is_error()) << failing;
    EXPECT_EQ(std::string(e.text()), "Step " + std::to_string(failing) + " failed");
    // The failing step is in the list as well: a failure at 3 leaves 0, 1, 2 and 3, four entries.
    EXPECT_EQ(ran().size(), static_cast<size_t>(failing + 1));
  }
}

TEST(AppStart, AFailingStepThatDoesNotStopIsIgnored) {
  for (int failing : {2, 6, 11, 15, 28}) {
    ran().clear();
    g_failing = failing;
    EXPECT_TRUE(app_start_run(recording_steps(), 0, nullptr).ok()) << failing;
    EXPECT_EQ(ran().size(), 32u);
  }
  g_failing = -1;
}

TEST(AppStart, MissingDefaultDatabaseIsAnError) {
  TestDir dir("shell_no_defaults");
  default_databases_close(Err()).ignore();  // a test before may have opened them
  app_directory_set(dir.root());
  Err e = app_open_default_databases();
  // Put back before the assertions, because ASSERT_TRUE returns at once and would leave later
  // tests with this directory.
  app_directory_set("");
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("Default.qb1"), std::string::npos) << e.text();
}

TEST(AppStart, ReportErrorPassesStatusesThrough) {
  EXPECT_TRUE(app_report_error(Err()).ok());
  EXPECT_EQ(app_report_error(Err::status(1)).status_code(), 1);
}

}  // namespace
