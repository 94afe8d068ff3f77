/*
 * Decides once, in the constructor, whether the condition can be tested on stored record images,
 * and afterwards only moves the cursor. Each early return there leaves test_ null, and next() then
 * steps through every record, so a condition that does not fit costs speed and not rows.
 */
#include "recordsets/actions/chosen_scan.h"

#include <vector>

#include "language/compiler/code_query.h"
#include "sql/planner/query_plan.h"
#include "storage/cursors/record_cursor.h"
#include "storage/records/record_image_test.h"

ChosenScan::ChosenScan(RecordCursor* cursor, const CodeBlock* condition) : cursor_(cursor) {
  // One comparison only: a chain of them is the language's to decide.
  if (!condition || condition->next) return;
  auto compare = std::make_unique<plan::SimpleCompare>();
  if (!plan::read_simple_compare(condition, compare.get()) || !compare->left || compare->right) return;
  ImageCompareOp op;
  switch (compare->op) {
    case kOpLess: op = ImageCompareOp::kLess; break;
    case kOpLessEqual: op = ImageCompareOp::kLessEqual; break;
    case kOpEqual: op = ImageCompareOp::kEqual; break;
    case kOpGreaterEqual: op = ImageCompareOp::kGreaterEqual; break;
    case kOpGreater: op = ImageCompareOp::kGreater; break;
    default: return;
  }
  const TableDesc* table = cursor_table(cursor);
  const FieldDesc* field = field_base_field(static_cast<const FieldDesc*>(compare->left));
  if (!RecordImageTest::can_compare(table, field, compare->value_type, compare->value)) return;
  RecordImageCompare one;
  one.field = field;
  one.op = op;
  // Points into the SimpleCompare on the heap, so compare_ must take that object over and live as
  // long as test_.
  one.constant = &compare->value;
  test_ = std::make_unique<RecordImageTest>(table, std::vector<RecordImageCompare>{one});
  compare_ = std::move(compare);
}

ChosenScan::~ChosenScan() = default;

Err ChosenScan::next(int32_t* position) {
  const bool first = !started_;
  started_ = true;
  *position = first ? kMoveFirst : kMoveNext;
  // The first move is a plain one even with a test, so the caller's own check of the condition
  // must still refuse that record.
  if (first || !test_) return cursor_locate(cursor_, position, nullptr, nullptr);
  return cursor_locate_passing(cursor_, position, *test_);
}
