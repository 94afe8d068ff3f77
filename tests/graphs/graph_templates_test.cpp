/*
 * Loads two dialogue templates by name from the TemplGr3D resource and checks how many icons each
 * holds, since the dialogue code addresses icons by number.
 */
#include <gtest/gtest.h>

#include <vector>

#include "desktop/core/template_file.h"
#include "desktop/core/template_store.h"
#include "host/base/bytes.h"

namespace QB_FILE_NS {

// The graph part's dialogues: every icon number they are read by exists.
TEST(GraphTemplates, ScalingAndGroupingHaveTheirIcons) {
  ASSERT_FALSE(template_resource_open("TemplGr3D"));
  const struct {
    const char* name;
    uint32_t icons;
  } cases[] = {{"Scaling", 31}, {"histograms", 19}};
  for (const auto& c : cases) {
    std::vector<uint8_t> buffer(8192);
    std::vector<char> strings(4096);
    TemplateWorkspace workspace;
    // The workspace uses the strings buffer, so it is attached before the load and detached before
    // that buffer goes.
    ASSERT_FALSE(workspace.attach(strings.data(), strings.size()));
    TemplateLoad load;
    load.buffer = buffer.data();
    load.buffer_size = buffer.size();
    load.workspace = &workspace;
    snprintf(load.name, sizeof load.name, "%s", c.name);
    ASSERT_FALSE(template_load(&load)) << c.name;
    // The icon count is the little-endian word at byte 84 of the loaded block.
    EXPECT_EQ(get_le32(buffer.data() + 84), c.icons) << c.name;
    workspace.detach();
  }
  template_resource_close().ignore();
}

}  // namespace
