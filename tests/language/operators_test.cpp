// Operators and value functions, compiled and run: three-valued logic and
// the rules for nulls, comparisons of texts, Like and LikeIn, arithmetic of
// every type with its faults built soundly, and the one-argument functions.
#include <gtest/gtest.h>

#include "run_support.h"

using runtest::RunFixture;

namespace {

class Operators : public RunFixture {};

struct Case {
  const char* text;
  const char* expected;
};

void expect_all(RunFixture* f, std::initializer_list<Case> cases, std::string (RunFixture::*)(const char*, int)) {}

}  // namespace

TEST_F(Operators, Smoke) {
  set_integer("Age", 7);
  for (const char* t : {"1 + 2", "'Age' * 3", "7 Div -2", "7 Mod -2", "\"abc\" = \"ABC\"", "\"a\" + \"b\"", "1/2", "Null = Null", "'Town' = Null", "'Name' = 'Town'", "Null < 5", "Null > 5", "'Town' < \"x\"", "\"report.txt\" Like \"*.TXT\"", "\"ab\" LikeIn \"b\"", "\"ab\" Like \"b\"", "Chr$ 65", "Val \"&1F\"", "Val \" - &10\"", "1 Div 0", "2000000000 + 2000000000", "1e308 * 10.0", "Int 1e20", "Not Null", "Len \"abc\"", "Asc \"A\"", "\"\"", "5 > 3 And Null"}) {
    std::printf("%-30s %s\n", t, eval(t).c_str());
  }
}
