// A formula whose result is null is kept like any other result: read again
// without a change it is not worked out again, an announced change of what
// it reads makes the next read work it out, and the stored value is asked
// for apart from the edited one.
#include <gtest/gtest.h>

#include <string>

#include "run_support.h"
#include "storage/field_values.h"

using runtest::RunFixture;

namespace QB_FILE_NS {

class FormulaNullReads : public RunFixture {
 protected:
  std::string value_of(const char* name, int stored_only = 0) {
    FieldDesc* f = field(name);
    TypedValue v;
    Err e = field_get_value_ex(f, record_, stored_only, &v);
    return e ? runtest::error_text(e) : runtest::describe(field_value_type(f), v);
  }
};

TEST_F(FormulaNullReads, ANullResultIsKeptUntilWhatItReadsChanges) {
  FieldDesc* twice = add("Twice", kTypeFormula, "'Age' * 2");
  remake_record();
  set_null("Age");
  recbuf_mark_all_loaded(record_);
  const std::string none = value_of("Twice");
  EXPECT_EQ(none.substr(0, 4), "null") << none;
  EXPECT_TRUE(recbuf_is_current(twice, record_)) << "a null result counts as worked out";
  // Unannounced, a change is not seen: the null is kept.
  set_integer("Age", 3);
  EXPECT_EQ(value_of("Twice"), none);
  // Announced, the next read works it out again, and a read after that
  // keeps the new value.
  recbuf_invalidate_dependants(field("Age"), record_);
  EXPECT_FALSE(recbuf_is_current(twice, record_));
  const std::string six = value_of("Twice");
  EXPECT_NE(six.find('6'), std::string::npos) << six;
  set_integer("Age", 5);
  EXPECT_EQ(value_of("Twice"), six);
  // Back to null through an announced change.
  set_null("Age");
  recbuf_invalidate_dependants(field("Age"), record_);
  EXPECT_EQ(value_of("Twice"), none);
}

}  // namespace QB_FILE_NS
