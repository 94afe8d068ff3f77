// The template loader on the test windows and on damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/template_file.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop_test_support.h"

namespace QB_FILE_NS {

using testsupport::test_templates;
using testsupport::Workspace;

class TemplateLoadTest : public ::testing::Test {
 protected:
  // 1024 stands for a scale of one in each direction, so 1536 is one and a half and 2048 is two.
  void SetUp() override { dialog_registry_set_scale(1024, 1024); }
  void TearDown() override { dialog_registry_set_scale(0, 0); }

  // Loads `name` from the test file; the position found.
  Err load(const char* name, std::vector<uint8_t>* block, Workspace* ws, int32_t position = 0,
           const std::vector<uint8_t>* file = nullptr) {
    const std::vector<uint8_t>& f = file ? *file : test_templates();
    // Clears the block so that nothing from an earlier load can pass for a result. Filling a
    // vector again at the same size keeps its storage, so a second load uses the same address.
    block->assign(4096, 0);
    // The request keeps plain pointers to the block and the workspace, so both must outlive the
    // use of load_.
    load_.buffer = block->data();
    load_.buffer_size = block->size();
    load_.workspace = &ws->ws;
    // The name is both input and output: the loader replaces it with the name it found, so it has
    // to be written again before each load.
    std::snprintf(load_.name, sizeof load_.name, "%s", name);
    load_.position = position;
    return template_load_from(f.data(), f.size(), &load_);
  }

  static std::string text_of(const uint8_t* block, int icon) {
    const uint8_t* i = wimp::icon(block, icon);
    size_t n;
    const char* t = icon_text(i + wimp::kIconData, wimp::uword(i, wimp::kIconFlags), &n);
    return t ? std::string(t, n) : std::string("<none>");
  }

  TemplateLoad load_;
};

TEST_F(TemplateLoadTest, StarWalksEveryEntryInFileOrderAndEndsAtPositionZero) {
  Workspace ws(4096);
  std::vector<uint8_t> block;
  std::vector<std::string> names;
  int32_t position = 0;
  // The guard ends the walk after 40 steps even if the position never came back to zero. The file
  // holds 19 entries.
  for (int guard = 0; guard < 40; ++guard) {
    // Each position found is handed to the next load, which goes on from there. Running out of
    // entries is a success with position 0, not an error.
    ASSERT_TRUE(load("*", &block, &ws, position).ok());
    if (load_.position == 0) break;
    names.push_back(load_.name);
    position = load_.position;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"arrows", "big", "clicks", "controls", "Editor", "Footer", "frames",
                                             "inline", "plotting", "popup", "savesmall", "scroller", "tall", "ToolBar",
                                             "toolpane", "twelve_chars", "widgets", "work0", "work10"}));
}

TEST_F(TemplateLoadTest, NamesMatchWithoutCaseButOnlyWhole) {
  Workspace ws(4096);
  std::vector<uint8_t> block;
  struct Case {
    const char* wanted;
    const char* found;  // null: no match
  } cases[] = {{"editor", "Editor"}, {"EDITOR", "Editor"}, {"Edit", nullptr},  {"Editors", nullptr},
               {"twelve_chars", "twelve_chars"}, {"twelve_char", nullptr}};
  for (const Case& c : cases) {
    // A name that is not found still loads without an error, so a caller must look at the position
    // to tell.
    ASSERT_TRUE(load(c.wanted, &block, &ws).ok()) << c.wanted;
    if (c.found) {
      EXPECT_NE(load_.position, 0) << c.wanted;
      // The name comes back in the spelling of the file, whatever case was asked for.
      EXPECT_STREQ(load_.name, c.found);
    } else {
      EXPECT_EQ(load_.position, 0) << c.wanted;
    }
  }
}

TEST_F(TemplateLoadTest, InlineTextOfTwelveCharactersKeepsEleven) {
  Workspace ws(4096);
  std::vector<uint8_t> block;
  ASSERT_TRUE(load("inline", &block, &ws).ok());
  // The inline field has 12 bytes and the last one must be the terminator, so only 11 characters
  // stay.
  EXPECT_EQ(text_of(block.data(), 0), "ABCDEFGHIJK");
  EXPECT_EQ(text_of(block.data(), 1), "abc");
}

TEST_F(TemplateLoadTest, IndirectedStringsAreCopiedIntoTheWorkspaceWithTheirBuffers) {
  Workspace ws(4096);
  std::vector<uint8_t> block;
  ASSERT_TRUE(load("frames", &block, &ws).ok());
  EXPECT_EQ(text_of(block.data(), 2), "inside");
  // The text got its whole buffer of 20 bytes in the workspace.
  const uint8_t* field = wimp::icon(block.data(), 2);
  size_t room;
  // The icon holds a 32-bit word and not a host pointer, so it has to be resolved before the text
  // can be reached.
  char* text = addr32_resolve(wimp::uword(field, wimp::kIconData), &room);
  ASSERT_NE(text, nullptr);
  // The first text copied starts at the very beginning of the workspace.
  EXPECT_EQ(text, ws.memory.data());
  // "inside" with its terminator needs only 7 bytes. The full 20 are set aside so that a longer
  // text can be put there later.
  EXPECT_GE(ws.ws.used, 20u);
}

TEST_F(TemplateLoadTest, GroupFramesAndTheirCaptionsBecomeEmptyBoxes) {
  Workspace ws(4096);
  std::vector<uint8_t> block;
  ASSERT_TRUE(load("frames", &block, &ws).ok());
  // Hidden first (x1 = x0 - 100), then halved by the 1:1 dialogue scale.
  const uint8_t* frame = wimp::icon(block.data(), 0);
  const uint8_t* caption = wimp::icon(block.data(), 1);
  // The frame's x0 of 10 gives x1 = 10 - 100 = -90, and halving makes 5 and -45. The caption goes
  // from 30 and -70 to 15 and -35. With x1 left of x0 the boxes are empty.
  EXPECT_EQ(wimp::word(frame, 0), 5);
  EXPECT_EQ(wimp::word(frame, 8), -45);
  EXPECT_EQ(wimp::word(caption, 0), 15);
  EXPECT_EQ(wimp::word(caption, 8), -35);
  const uint8_t* inside = wimp::icon(block.data(), 2);
  // An ordinary icon is only halved, here from 40 and 300.
  EXPECT_EQ(wimp::word(inside, 0), 20);
  EXPECT_EQ(wimp::word(inside, 8), 150);
}

TEST_F(TemplateLoadTest, UnscaledWindowsKeepTheirCoordinatesAndOthersAreScaledEvenAtOneToOne) {
  Workspace ws(4096);
  std::vector<uint8_t> block;
  ASSERT_TRUE(load("ToolBar", &block, &ws).ok());
  // The odd numbers 101, 3 and -11 would not survive halving, so they show that nothing was
  // scaled.
  EXPECT_EQ(wimp::word(block.data(), wimp::kVisible), 101);
  EXPECT_EQ(wimp::word(block.data(), wimp::kScrollX), 3);
  EXPECT_EQ(wimp::word(wimp::icon(block.data(), 0), 12), -11);
  bool scaled = true;
  int32_t sx, sy;
  // The registry knows a window by the address of its block and gives back its dialogue name, its
  // scroll position in pixels and whether it was scaled.
  EXPECT_STREQ(dialog_registry_find(block.data(), &sx, &sy, &scaled), "IDD_TOOLBAR");
  EXPECT_FALSE(scaled);
  EXPECT_EQ(sx, 1);  // (3 - 1) / 2
  EXPECT_EQ(sy, 3);  // (1 - -5) / 2

  ASSERT_TRUE(load("big", &block, &ws).ok());
  EXPECT_EQ(wimp::word(block.data(), wimp::kVisible + 8), 350);  // 700 / 2
  EXPECT_STREQ(dialog_registry_find(block.data(), nullptr, nullptr, &scaled), "IDD_BIG");
  EXPECT_TRUE(scaled);

  // A new scale applies to the loads that follow it, so the window is loaded again to see the
  // effect.
  dialog_registry_set_scale(1536, 2048);  // 1.5 across, 2 down
  ASSERT_TRUE(load("big", &block, &ws).ok());
  EXPECT_EQ(wimp::word(block.data(), wimp::kVisible + 8), 525);  // 700 / 2 * 1.5
  EXPECT_EQ(wimp::word(block.data(), wimp::kExtent + 4), -300);  // -300 / 2 * 2
}

TEST_F(TemplateLoadTest, RegistryEntriesFollowCopiesAndRegisteringAgainReplaces) {
  Workspace ws(4096);
  std::vector<uint8_t> block;
  ASSERT_TRUE(load("popup", &block, &ws).ok());
  // The block keeps its address, so this entry must take the place of the one for "popup".
  ASSERT_TRUE(load("inline", &block, &ws).ok());  // the same buffer again
  EXPECT_STREQ(dialog_registry_find(block.data(), nullptr, nullptr, nullptr), "IDD_INLINE");
  // The copy is left full of zeros on purpose: the lookup goes by address and must not depend on
  // what the block contains.
  std::vector<uint8_t> copy(block.size());
  dialog_registry_move(block.data(), copy.data());
  EXPECT_EQ(dialog_registry_find(block.data(), nullptr, nullptr, nullptr), nullptr);
  EXPECT_STREQ(dialog_registry_find(copy.data(), nullptr, nullptr, nullptr), "IDD_INLINE");
  // The entry goes before the vector is freed, or the registry would keep an address that other
  // memory may get later.
  dialog_registry_remove(copy.data());
}

TEST_F(TemplateLoadTest, AFullWorkspaceOrASmallBufferIsFlex2) {
  // Eight bytes cannot take the 20-byte text buffer that "frames" needs, although the block itself
  // is large enough.
  Workspace tiny(8);
  std::vector<uint8_t> block;
  EXPECT_STREQ(load("frames", &block, &tiny).text(), "Not enough memory available");
  Workspace ws(4096);
  // The request is filled in by hand because load would make the block 4096 bytes long. The window
  // needs 88 + 96 = 184 bytes, and there are 100.
  block.assign(100, 0);
  load_.buffer = block.data();
  load_.buffer_size = 100;  // frames needs 88 + 3 x 32
  load_.workspace = &ws.ws;
  std::snprintf(load_.name, sizeof load_.name, "frames");
  load_.position = 0;
  EXPECT_STREQ(template_load_from(test_templates().data(), test_templates().size(), &load_).text(),
               "Not enough memory available");
}

TEST_F(TemplateLoadTest, EntrySizeIsTheDefinitionSize) {
  size_t size;
  ASSERT_TRUE(template_entry_size(test_templates().data(), test_templates().size(), "FRAMES", &size).ok());
  // The size covers the window block and its three icons but not the strings, which go to the
  // workspace.
  EXPECT_EQ(size, 88u + 3 * 32);
  ASSERT_TRUE(template_entry_size(test_templates().data(), test_templates().size(), "nothing", &size).ok());
  // An unknown name gives size 0 without an error.
  EXPECT_EQ(size, 0u);
}

// Damaged files: each is an error, never a read outside the file.
TEST_F(TemplateLoadTest, DamagedFilesAreErrors) {
  const std::vector<uint8_t>& good = test_templates();
  // The index starts after a 16-byte header and has 24 bytes for each entry. The first word of an
  // entry is its offset and the next one its size.
  auto entry_offset = [&](size_t i) { return get_le32(&good[16 + 24 * i]); };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  // Ten bytes are fewer than the 16 of the header, so not even that can be read.
  cases.push_back({"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 10)});
  // The cut falls exactly after three whole index entries, so the loader runs out of file where it
  // looks for a fourth.
  cases.push_back({"index without an end", std::vector<uint8_t>(good.begin(), good.begin() + 16 + 24 * 3)});
  {
    std::vector<uint8_t> f = good;
    // This size is 16 below the limit of a signed 32-bit number. Adding the entry's offset would
    // pass that limit, so a check made with such a sum could be fooled.
    put_le32(&f[16 + 4], 0x7FFFFFF0u);  // entry 0's size runs off the file
    cases.push_back({"entry past the end", f});
  }
  {
    std::vector<uint8_t> f = good;
    // The icon count is the last word of the 88-byte window block, at byte 84.
    put_le32(&f[entry_offset(0) + 84], 1000);  // more icons than the entry holds
    cases.push_back({"icon count too large", f});
  }
  {
    std::vector<uint8_t> f = good;
    // Read as unsigned, -1 is the largest possible count, so the loader has to refuse it whichever
    // way it reads the word.
    put_le32(&f[entry_offset(0) + 84], static_cast<uint32_t>(-1));
    cases.push_back({"negative icon count", f});
  }
  {
    std::vector<uint8_t> f = good;
    // arrows icon 0's text offset pointing past its entry
    put_le32(&f[entry_offset(0) + 88 + 20], 0x100000);
    cases.push_back({"text outside the entry", f});
  }
  {
    std::vector<uint8_t> f = good;
    // The strings of "arrows" lose their terminators up to the entry's end.
    const size_t start = entry_offset(0) + 88 + 3 * 32, end = entry_offset(0) + get_le32(&good[16 + 4]);
    for (size_t i = start; i < end; ++i) f[i] = 'x';
    cases.push_back({"string without an end", f});
  }
  for (const Case& c : cases) {
    // A fresh workspace for each case, so that a full one cannot be the reason for the error.
    Workspace ws(4096);
    std::vector<uint8_t> block;
    Err e = load("arrows", &block, &ws, 0, &c.file);
    EXPECT_TRUE(e.is_error()) << c.what;
    // rfind with position 0 looks only at the start of the text, so this asks whether the message
    // begins with these words.
    EXPECT_EQ(std::string(e.text()).rfind("The template file is damaged", 0), 0u) << c.what << ": " << e.text();
  }
}

}  // namespace
