// The record windows of these tests show their records through the record
// views' loader, as the program's windows do.
#include <gtest/gtest.h>

#include "dbwindows/records/record_frames.h"
#include "recordviews/windows/record_views_start.h"

namespace QB_FILE_NS {

class RecordLoader : public ::testing::Environment {
 public:
  void SetUp() override { record_frame_calls().load = record_views_load_frames; }
};
[[maybe_unused]] ::testing::Environment* const kRecordLoader = ::testing::AddGlobalTestEnvironment(new RecordLoader);

}  // namespace QB_FILE_NS
