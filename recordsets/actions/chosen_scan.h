// The scan of an UPDATE's or DELETE's table for the records its WHERE
// chooses.  Every record is stepped in key order, but where the condition
// is one comparison of a stored field of fixed size (Integer, Real, Date)
// with a constant, the records whose stored images certainly fail it are
// passed over without being unpacked or evaluated (storage/
// record_image_test.h).  Every record read is still judged by the whole
// condition: the image test only spares the records it refuses.
#pragma once

#include <cstdint>
#include <memory>

#include "host/base/error.h"

struct CodeBlock;
struct RecordCursor;
class RecordImageTest;
namespace plan {
struct SimpleCompare;
}

class ChosenScan {
 public:
  // Over the cursor's table (a cursor of its own, standing nowhere yet).
  ChosenScan(RecordCursor* cursor, const CodeBlock* condition);
  ~ChosenScan();
  ChosenScan(const ChosenScan&) = delete;
  ChosenScan& operator=(const ChosenScan&) = delete;
  // Moves to the first record, then to each next one that may pass;
  // *position as cursor_locate gives it (negative: no more records).
  Err next(int32_t* position);

 private:
  RecordCursor* cursor_;
  std::unique_ptr<plan::SimpleCompare> compare_;  // the constant the test reads
  std::unique_ptr<RecordImageTest> test_;
  bool started_ = false;
};
