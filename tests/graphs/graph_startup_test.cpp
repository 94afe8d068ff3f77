/*
 * Reads the default files from disk through the ordinary graph file and palette readers, and
 * compares what they yield with fixed values and the built-in colour lists.
 */
#include "graphs/graph_startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "graphs/graph_file.h"

namespace QB_FILE_NS {

std::string read_text(const std::string& path) {
  // Binary mode hands the bytes to the readers without any line-ending translation.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The program's own default files read cleanly and say what the built-in
// answers say.
TEST(GraphStartup, DefaultFilesMatchTheBuiltInAnswers) {
  GraphDefaults d;
  ASSERT_FALSE(graphfile_read(nullptr, &d, 0, read_text(std::string(QB_DEFAULTS_DIR) + "/DefGraph.txt")));
  EXPECT_EQ(d.key, 1);
  EXPECT_EQ(d.text[kTextTitle].y_size, 14 * 16);
  const char* names[3] = {"GrCols_F.txt", "GrCols_L.txt", "GrCols_O.txt"};
  for (int i = 0; i < 3; i++) {
    GraphColourList list;
    ASSERT_FALSE(graph_palette_load(&list, 0xFFF, read_text(std::string(QB_DEFAULTS_DIR) + "/" + names[i])));
    ASSERT_EQ(list.entries.size(), 16u) << names[i];
    // Only the middle file is held against built-in list 1; the first and third both have to equal
    // list 0.
    EXPECT_EQ(list.entries, graph_builtin_colours(i == 1 ? 1 : 0)) << names[i];
    EXPECT_EQ(list.entries[1], 0xDDDDDD00u);
    EXPECT_EQ(list.entries[7], 0u);
  }
}

}  // namespace
