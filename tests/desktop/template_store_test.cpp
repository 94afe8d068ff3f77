// Template files as resources: the start-up set, the 3D adjustments, the
// template store and the resource operations.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/editor_font.h"
#include "desktop/core/resource_ops.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop_test_support.h"

namespace QB_FILE_NS {

using testsupport::ScopedResource;
using testsupport::test_templates;
using testsupport::Workspace;

const std::vector<std::string> kStartupNames = {
    "Editor", "EditPane", "EditPane2", "GridBox", "InfoBox", "SaveBox", "SaveBox2",
    "fileInfo", "PageBox", "pref", "NumFormat", "PicFormat", "BadField", "dboxtcol", "ImportDBox", "magnifier",
    "Sliders", "textsize", "Borders", "Border_1", "Border_2", "Border_3", "access", "groups", "scrollv",
    "scrollv2", "scrollv3", "scrollv4", "password", "password2", "password3", "ToolBox", "ToolData", "ToolSort",
    "ToolFind", "ToolUpdate", "ToolSQL", "ToolTables", "ToolBar", "AddTable", "Merge", "query", "query_dcs",
    "query_del", "query_quit", "Footer", "JoinEdit", "Relation", "Throwback",
    "Throwpane", "LeftRuler", "TopRuler"};

// The template store and the dialogue registry outlive a single test, so the fixture sets the
// scale before each test and clears both afterwards.
class TemplateStoreTest : public ::testing::Test {
 protected:
  // The scale has to be set before anything is loaded, because coordinates are scaled while a
  // template loads. The exact positions expected in the arrow test depend on it.
  void SetUp() override { dialog_registry_set_scale(1024, 1024); }
  void TearDown() override {
    // Without this a later test could still find an earlier one's templates; the store test begins
    // by expecting no popup.
    templates_release_all();
    dialog_registry_set_scale(0, 0);
  }

  // Loads one template from a resource into block_, keeping the file open.
  Err load_named(const char* resource, const char* name, uint32_t sprite_area = 1) {
    // A resource that can't be opened returns here, before load_ is touched. After success the
    // file stays open, so the test can go on loading from it and has to close it itself.
    QB_TRY(template_resource_open(resource));
    load_.workspace = &ws_.ws;
    return template_load_named(block_.data(), block_.size(), name, &load_, sprite_area);
  }

  Workspace ws_{4096};
  // A window takes 88 bytes and 32 more for each icon, so 1024 bytes hold a template of up to 29
  // icons: 88 + 29 * 32 = 1016.
  std::vector<uint8_t> block_ = std::vector<uint8_t>(1024);
  // Kept in the fixture so that a test can go on with the same load after load_named returns.
  TemplateLoad load_;
};

TEST_F(TemplateStoreTest, OpeningAMissingResourceNamesIt) {
  Err e = template_resource_open("NoSuchFile");
  // Number 1 marks a missing resource; a name missing from an open resource gives 0x81A07 instead.
  EXPECT_EQ(e.number(), 1u);
  EXPECT_STREQ(e.text(), "Template 'NoSuchFile' not found");
}

TEST_F(TemplateStoreTest, LoadNamedSetsTheSpriteAreaOrSaysTheTemplateIsMissing) {
  ScopedResource file("TestTemplates", test_templates());
  // The resource is registered as TestTemplates and opened in lower case, so the lookup must
  // ignore case.
  ASSERT_TRUE(load_named("testtemplates", "popup", 0x12345).ok());
  EXPECT_EQ(wimp::uword(block_.data(), wimp::kSpriteArea), 0x12345u);
  // The file is still open from load_named, so this error is about the template's name and not
  // about the resource.
  Err e = template_load_named(block_.data(), block_.size(), "absent", &load_, 1);
  EXPECT_EQ(e.number(), 0x81A07u);
  EXPECT_STREQ(e.text(), "Template 'absent' not found");
  EXPECT_TRUE(template_resource_close().ok());
  // With the file closed, the load state left over from before must give an error and not read on.
  EXPECT_STREQ(template_load(&load_).text(), "No template file is open");
}

TEST_F(TemplateStoreTest, ArrowsAreMadeThreeDimensionalAgainstTheirField) {
  ScopedResource file("TestTemplates", test_templates());
  ASSERT_TRUE(load_named("TestTemplates", "arrows").ok());
  // The block is the test's own memory, so its icons can still be read once the file is closed.
  template_resource_close().ignore();
  const uint8_t* field = wimp::icon(block_.data(), 0);  // 50, -30, 150, -10 after scaling
  const uint8_t* inc = wimp::icon(block_.data(), 1);
  const uint8_t* dec = wimp::icon(block_.data(), 2);
  // An icon starts with its box: left, bottom, right and top at byte offsets 0, 4, 8 and 12.
  // Offset 8 is therefore the right edge that the arrows are placed against.
  EXPECT_EQ(wimp::word(field, 8), 150);
  // Both arrows lie right of the field: against its right edge, 34 wide.
  EXPECT_EQ(wimp::word(inc, 0), 150);
  EXPECT_EQ(wimp::word(inc, 8), 184);
  // The field's top is -10, so the upper arrow runs from -12 down to -34 and the lower one from
  // -32 down to -54. Each is 22 high, and they overlap by 2.
  EXPECT_EQ(wimp::word(inc, 12), -12);  // field y1 - 2
  EXPECT_EQ(wimp::word(inc, 4), -34);
  EXPECT_EQ(wimp::word(dec, 12), -32);  // field y1 - 22
  EXPECT_EQ(wimp::word(dec, 4), -54);
  const uint32_t flags = wimp::uword(inc, wimp::kIconFlags);
  // Bits 0, 3, 4 and 8 must all be set; the other flag bits may have any value.
  EXPECT_EQ(flags & 0x119u, 0x119u);
  size_t room;
  // The block has only 32 bits for each reference, so addr32_resolve is needed to turn the word
  // into a usable pointer. The validation string's reference is the second word of the icon data,
  // at offset 4.
  const char* valid = addr32_resolve(wimp::uword(inc, wimp::kIconData + 4), &room);
  ASSERT_NE(valid, nullptr);
  EXPECT_STREQ(valid, "Sinc0,inc0_on;r5");
  valid = addr32_resolve(wimp::uword(dec, wimp::kIconData + 4), &room);
  EXPECT_STREQ(valid, "Sdec0,dec0_on;r5");
  // The third data word is the size of the text buffer. An arrow shows no text, so one byte for
  // the terminator is enough.
  EXPECT_EQ(wimp::word(inc, wimp::kIconData + 8), 1);
}

TEST_F(TemplateStoreTest, TheDefaultButtonsRingIsMovedOutOfSight) {
  // No ScopedResource is made here, so the name reaches the real templates and the icon numbers
  // below are those of the real query box.
  ASSERT_TRUE(load_named("Template3D", "query").ok());  // the program's own
  template_resource_close().ignore();
  const std::vector<uint8_t>& block = block_;
  const uint8_t* ring = wimp::icon(block.data(), 0);
  const uint8_t* yes = wimp::icon(block.data(), 2);
  // The ring's left edge lies 100 beyond the button's right edge, and its bottom 100 above the
  // button's top, so the two boxes can't overlap.
  EXPECT_EQ(wimp::word(ring, 0), wimp::word(yes, 8) + 100);
  EXPECT_EQ(wimp::word(ring, 4), wimp::word(yes, 12) + 100);
  size_t n;
  // An indirected icon with no text yet must give a valid pointer and length 0, not null. Its
  // buffer still has 256 bytes for the message put in later.
  const char* message = icon_text(wimp::icon(block.data(), 3) + wimp::kIconData, wimp::kIconIndirected, &n);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(wimp::word(wimp::icon(block.data(), 3), wimp::kIconData + 8), 256);
}

TEST_F(TemplateStoreTest, StartUpLoadsEveryNamedTemplateOnce) {
  // While these two objects live, their files stand in for the program's own resources of the same
  // names.
  ScopedResource main_set("Template3D", testsupport::empty_windows_file(kStartupNames));
  ScopedResource omr_set("TemplOMR3D", testsupport::empty_windows_file({"MergeOMR"}));
  ASSERT_TRUE(templates_load_all(0x4242).ok());
  for (const std::string& name : kStartupNames) EXPECT_NE(template_named(name.c_str()), nullptr) << name;
  EXPECT_NE(template_named("mergeomr"), nullptr);
  EXPECT_EQ(wimp::uword(template_named("query"), wimp::kSpriteArea), 0x4242u);
  // InfoBox and fileInfo keep sprite area 1 whatever area the caller passes; query, checked above,
  // takes the caller's 0x4242.
  EXPECT_EQ(wimp::uword(template_named("InfoBox"), wimp::kSpriteArea), 1u);
  EXPECT_EQ(wimp::uword(template_named("fileInfo"), wimp::kSpriteArea), 1u);
  EXPECT_GT(template_scrollbar_width(), 0);
  // The registry name is IDD_ followed by the template's name in capitals.
  EXPECT_STREQ(dialog_registry_find(template_named("ToolBar"), nullptr, nullptr, nullptr), "IDD_TOOLBAR");
  uint8_t* query = template_named("query");
  // The second call must succeed without replacing anything. An unchanged pointer for query shows
  // that addresses handed out earlier stay valid.
  ASSERT_TRUE(templates_load_all(0x4242).ok());  // loaded once
  EXPECT_EQ(template_named("query"), query);
  // The editor's font comes from the message table: 14 points on 16.8.
  EXPECT_EQ(editor_font().name, "Homerton.Medium");
  // Sizes are kept in sixteenths of a point, 14 * 16 = 224, and line spacing in thousandths, 16.8
  // * 1000 = 16800.
  EXPECT_EQ(editor_font().x_size, 224);
  EXPECT_EQ(editor_font().y_size, 224);
  EXPECT_EQ(editor_font().line_spacing, 16800);
}

TEST(EditorFont, SizesAreRoundedIntoTheirUnitsAndBadTextsGiveTheDefaults) {
  const struct {
    const char *x, *y, *line;
    int32_t x_size, y_size, line_spacing;
  } cases[] = {
      {"12", "12", "14.4", 192, 192, 14400},
      {"10.5", "9.97", "11.0005", 168, 160, 11001},  // halves round up
      {"0.04", "8 ", "0.0005", 1, 128, 1},           // the smallest sizes
      {"0.03", "1000", "0.0004", 192, 192, 14400},   // below one unit or too large: the defaults
      {"", "abc", "12pt", 192, 192, 14400},          // not numbers: the defaults
      {"0", "-3", "1e9", 192, 192, 14400},           // no font is that size
      {"-1e300", "nan", "-inf", 192, 192, 14400},
  };
  for (const auto& c : cases) {
    const EditorFont f = editor_font_from_texts("Trinity.Medium", c.x, c.y, c.line);
    // Bad numbers must not affect the name, which is kept even in the rows where the sizes fall
    // back to the defaults.
    EXPECT_EQ(f.name, "Trinity.Medium");
    EXPECT_EQ(f.x_size, c.x_size) << c.x;
    EXPECT_EQ(f.y_size, c.y_size) << c.y;
    EXPECT_EQ(f.line_spacing, c.line_spacing) << c.line;
  }
  EXPECT_EQ(editor_font_from_texts("", "12", "12", "14.4").name, "Homerton.Medium");
}

TEST_F(TemplateStoreTest, StartUpStopsAtTheFirstMissingTemplate) {
  std::vector<std::string> names = kStartupNames;
  // Only one name is taken out, so the error has to name exactly this template.
  names.erase(std::find(names.begin(), names.end(), "PageBox"));
  ScopedResource main_set("Template3D", testsupport::empty_windows_file(names));
  Err e = templates_load_all(1);
  EXPECT_EQ(e.number(), 0x81A07u);
  EXPECT_STREQ(e.text(), "Template 'PageBox' not found");
  // The templates are loaded in order and a failure doesn't undo the earlier ones: fileInfo stays
  // stored, and pref was never reached. TearDown releases the partial set.
  EXPECT_NE(template_named("fileInfo"), nullptr);
  EXPECT_EQ(template_named("pref"), nullptr);
}

TEST_F(TemplateStoreTest, StoreKeepsEveryTemplateOfAResourceByName) {
  ScopedResource file("TestTemplates", test_templates());
  EXPECT_EQ(template_find_block("popup"), nullptr);
  ASSERT_TRUE(template_store_load("TestTemplates").ok());
  // Template names are matched without regard to case, as resource names are.
  uint8_t* popup = template_find_block("POPUP");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(wimp::icon_count(popup), 2);
  EXPECT_STREQ(dialog_registry_find(popup, nullptr, nullptr, nullptr), "IDD_POPUP");
  EXPECT_EQ(template_find_block("absent"), nullptr);
  // template_exists takes the name of a resource, not of a template inside it.
  EXPECT_TRUE(template_exists("TestTemplates"));
  EXPECT_FALSE(template_exists("Missing"));

  // popup has two icons, so a full copy takes 88 + 2 * 32 = 152 bytes.
  std::vector<uint8_t> copy(88 + 2 * 32);
  ASSERT_TRUE(template_copy(copy.data(), copy.size(), popup).ok());
  EXPECT_EQ(std::memcmp(copy.data(), popup, copy.size()), 0);
  // The registry finds a dialogue by the address of its block. template_copy must therefore add an
  // entry for the new address, since equal bytes alone wouldn't identify the copy.
  EXPECT_STREQ(dialog_registry_find(copy.data(), nullptr, nullptr, nullptr), "IDD_POPUP");
  // The stored template keeps its entry: a second window made from it is
  // the same dialogue as the first.
  EXPECT_STREQ(dialog_registry_find(popup, nullptr, nullptr, nullptr), "IDD_POPUP");
  std::vector<uint8_t> second(copy.size());
  ASSERT_TRUE(template_copy(second.data(), second.size(), popup).ok());
  bool scaled = false;
  EXPECT_STREQ(dialog_registry_find(second.data(), nullptr, nullptr, &scaled), "IDD_POPUP");
  // The copy is marked as scaled already, because its coordinates come from a template that was
  // scaled when it was stored.
  EXPECT_TRUE(scaled);
  // Ten bytes can't hold the 152 of popup, so the copy must be refused with an error.
  EXPECT_STREQ(template_copy(copy.data(), 10, popup).text(), "Not enough memory available");
  // The vectors are freed when the test ends. An entry left behind could be found by a later block
  // that happens to get the same address.
  dialog_registry_remove(copy.data());
  dialog_registry_remove(second.data());
}

TEST_F(TemplateStoreTest, LoadingTheSameResourceAgainReusesItsBlocks) {
  ScopedResource file("TestTemplates", test_templates());
  ASSERT_TRUE(template_store_load("TestTemplates").ok());
  uint8_t* popup = template_find_block("popup");
  ASSERT_NE(popup, nullptr);
  // A window made from it takes a registry entry with its copy.
  std::vector<uint8_t> copy(wimp::window_size(wimp::icon_count(popup)));
  ASSERT_TRUE(template_copy(copy.data(), copy.size(), popup).ok());
  // Taking the stored block's own entry away lets the check after the loop show that loading again
  // puts it back.
  dialog_registry_remove(popup);
  // A snapshot of the scaled bytes: scaling them again on any of the later loads would change the
  // coordinates and show up in the comparison.
  const std::vector<uint8_t> before(popup, popup + copy.size());
  // Far more loads than the fixed workspace could hold copies of.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(template_store_load("testtemplates").ok()) << "load " << i + 2;
  EXPECT_TRUE(template_exists("TestTemplates"));
  EXPECT_EQ(template_find_block("POPUP"), popup);
  EXPECT_EQ(std::vector<uint8_t>(popup, popup + copy.size()), before) << "not scaled a second time";
  EXPECT_STREQ(dialog_registry_find(popup, nullptr, nullptr, nullptr), "IDD_POPUP");
  // The loads must leave alone the entry of a window made earlier, not just the stored template's
  // own.
  EXPECT_STREQ(dialog_registry_find(copy.data(), nullptr, nullptr, nullptr), "IDD_POPUP");
  dialog_registry_remove(copy.data());
}

TEST_F(TemplateStoreTest, ChangedBytesOrAnotherScaleLoadAfresh) {
  uint8_t* first = nullptr;
  {
    // The inner scope ends this resource before another with the same name but different bytes is
    // registered.
    ScopedResource file("TestTemplates", test_templates());
    ASSERT_TRUE(template_store_load("TestTemplates").ok());
    first = template_find_block("popup");
    ASSERT_NE(first, nullptr);
  }
  {
    ScopedResource file("TestTemplates", testsupport::empty_windows_file({"popup"}));
    ASSERT_TRUE(template_store_load("TestTemplates").ok());
    uint8_t* second = template_find_block("popup");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The first file's popup has two icons and this one's has none, so a count of 0 shows that the
    // new bytes were read.
    EXPECT_EQ(wimp::icon_count(second), 0);
    // Another scale: the templates are scaled to it in new blocks.
    dialog_registry_set_scale(2048, 2048);
    ASSERT_TRUE(template_store_load("TestTemplates").ok());
    EXPECT_NE(template_find_block("popup"), second);
  }
}

TEST(ResourceOps, LoadAndAppendTheFileOfAResource) {
  ScopedResource a("PartA", {'a', 'b', 'c'});
  ScopedResource b("PartB", {'d', 'e'});
  FlexAnchor anchor;
  long length = 0;
  // The leading dot in the name is ignored, and the lower-case "partb" below finds PartB.
  ASSERT_TRUE(resource_load(".PartA", &anchor, &length).ok());
  EXPECT_EQ(length, 3);
  ASSERT_TRUE(resource_load_append("partb", &anchor, &length).ok());
  EXPECT_EQ(length, 5);
  // Comparing as a string needs a zero after the fifth byte, so the append must keep the buffer
  // terminated although the length doesn't count the terminator.
  EXPECT_STREQ(anchor.bytes(), "abcde");
  EXPECT_STREQ(resource_load_append("Nothing", &anchor, &length).text(), "Resource 'Nothing' could not be loaded");
  // A failed append must leave the length as it was, so the caller can go on using what is already
  // loaded.
  EXPECT_EQ(length, 5);
  // The anchor's memory belongs to the test and isn't freed by the resource calls.
  flex_free(&anchor).ignore();

  ScopedResource bmp("IDB_S_TICK", {'B', 'M', 1, 2});
  size_t size;
  // The short name is put in capitals after IDB_S_, so "tick" finds IDB_S_TICK. A name without
  // such a resource gives null, as "cross" does.
  const uint8_t* bits = bitmap_resource("tick", &size);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(bits[0], 'B');
  EXPECT_EQ(bitmap_resource("cross", &size), nullptr);
}

TEST_F(TemplateStoreTest, TheProgramTemplatesLoadAgainAndAgain) {
  // Their strings need more than one workspace chunk.
  for (int i = 0; i < 5; ++i) {
    // Nothing is released between the rounds, so each load has to cope with what the earlier ones
    // left in the store.
    Err e = template_store_load("Template3D");
    ASSERT_TRUE(e.ok()) << "load " << i + 1 << ": " << e.text();
  }
  // Checks the start-up list against the real file, where the start-up test uses a made-up one.
  for (const std::string& name : kStartupNames) EXPECT_NE(template_find_block(name.c_str()), nullptr) << name;
}

}  // namespace QB_FILE_NS
