// Every run the record-set tests make is stepped: a run whose rows would
// be worked out whole into memory, because no steps serve its plan, fails
// the test program at its end, naming the plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordsets/query_runs.h"
#include "sql/plan_print.h"
#include "sql/query_part.h"

namespace {

class MemoryRunsProbe : public ::testing::Environment {
 public:
  void SetUp() override { query_run_set_memory_observer(&MemoryRunsProbe::seen); }
  void TearDown() override {
    query_run_set_memory_observer(nullptr);
    std::string all;
    for (const std::string& plan : plans()) all += plan + "\n";
    EXPECT_TRUE(plans().empty()) << plans().size() << " runs were worked out in memory:\n" << all;
  }

 private:
  static std::vector<std::string>& plans() {
    static std::vector<std::string> list;
    return list;
  }
  static void seen(const QueryPart* root) {
    std::string plan = query_plan_text(const_cast<QueryPart*>(root), 0);
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
      plan = std::string(test->test_suite_name()) + "." + test->name() + ":\n" + plan;
    plans().push_back(std::move(plan));
  }
};

[[maybe_unused]] ::testing::Environment* const memory_runs_probe =
    ::testing::AddGlobalTestEnvironment(new MemoryRunsProbe);

}  // namespace
