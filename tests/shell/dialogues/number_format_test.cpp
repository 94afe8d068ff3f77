// The number-format window's state (opening by entry, the icons' selected
// and shaded states, clicks, keys, writing back) and the save boxes' table,
// the save entry choice and the database windows' scale and F4 keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstring>
#include <string>

#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "fields/field_desc.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/menu_keys.h"
#include "shell/menus/menu_numbers.h"
#include "shell/dialogues/number_format.h"
#include "shell/dialogues/number_format_window.h"
#include "shell/dialogues/save_types.h"

namespace QB_FILE_NS {

// Checks number formats at two levels. First comes the plain NumFmtState: numfmt_begin makes it
// from a menu entry and a DisplayFormat, clicks, keys and texts change it, and numfmt_apply_field
// writes it to a field. Later the real window gets Wimp clicks and must show the same results in
// its icons. The other tests are independent tables for save types, the save entry, scale and F4
// keys, menu keys by view and help tokens.
std::string selected_icons(const NumFmtState& s) {
  std::string out;
  // Asks for all seventeen icons in rising order, so a result of "11 " also proves that the other
  // sixteen are not selected.
  for (int icon = 0; icon <= 16; ++icon)
    if (numfmt_icon_selected(s, icon)) out += std::to_string(icon) + " ";
  return out;
}

// The fixed-places flag, not the number, decides whether places were set: a Real with 0 places and
// no flag proposes 2, while the same 0 with the flag stays 0. A number too large is cut, as 250
// becomes 99.
TEST(MenuPassNumberFormat, OpeningByEntry) {
  const struct {
    const char* entry;
    uint32_t flags;
    int32_t places;
    // Entries that name a type, FTint and FTreal here, write type and format; "Other" and no entry
    // at all write the format only.
    uint32_t mode;
    bool option_shaded;
    bool places_shaded;
    int32_t places_shown;
  } cases[] = {
      // An Integer has no places: option shaded, places 0, whatever was set.
      {"FTint", kFormatFixedPlaces, 3, kNumFmtFormatAndType, true, true, 0},
      // A Real without places proposes 2.
      {"FTreal", 0, 0, kNumFmtFormatAndType, false, true, 2},
      // A Real with fixed places keeps them.
      {"FTreal", kFormatFixedPlaces, 5, kNumFmtFormatAndType, false, false, 5},
      {"FTreal", kFormatFixedPlaces, 0, kNumFmtFormatAndType, false, false, 0},
      // No type: the format only.
      {"Other", 0, 0, kNumFmtFormatOnly, false, true, 2},
      {nullptr, kFormatFixedPlaces, 250, kNumFmtFormatOnly, false, false, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry ? c.entry : "(none)");
    DisplayFormat f;
    f.flags = c.flags;
    f.places = c.places;
    const NumFmtState s = numfmt_begin(c.entry, f);
    EXPECT_EQ(s.apply_mode, c.mode);
    EXPECT_EQ(numfmt_icon_shaded(s, kNumFmtPlacesOption), c.option_shaded);
    // The number and its two arrows are shaded together, and may be shaded while the option itself
    // is not: the user must switch the option on first.
    for (int icon : {kNumFmtPlacesDown, kNumFmtPlaces, kNumFmtPlacesUp})
      EXPECT_EQ(numfmt_icon_shaded(s, icon), c.places_shaded);
    EXPECT_EQ(s.format.places, c.places_shown);
  }
}

// The negative style lies in bits 2 and 3 of the flags, hence the mask 12. Icons 11, 12, 13 and 14
// stand for the values 0, 4, 8 and 12.
TEST(MenuPassNumberFormat, ClicksSetTheFlagsAndExactlyOneRadio) {
  NumFmtState s = numfmt_begin("FTreal", DisplayFormat());
  EXPECT_EQ(selected_icons(s), "11 ");
  const struct {
    int icon;
    uint32_t negative;
    const char* selected;
  } radios[] = {{14, 12, "14 "}, {12, 4, "12 "}, {13, 8, "13 "}, {11, 0, "11 "}};
  // One state runs through all the rows, so each click must also clear the radio left by the row
  // before; the last row returns to icon 11.
  for (const auto& r : radios) {
    EXPECT_EQ(numfmt_click(&s, r.icon), NumFmtAction::kNone);
    EXPECT_EQ(s.format.flags & 12u, r.negative);
    EXPECT_EQ(selected_icons(s), r.selected);
  }
  // The places option (icon 1) and thousands (icon 9) are toggles independent of the radios, so
  // both join icon 11 in the list and a second click on thousands removes only the 9.
  numfmt_click(&s, kNumFmtPlacesOption);
  numfmt_click(&s, kNumFmtThousands);
  EXPECT_EQ(selected_icons(s), "1 9 11 ");
  EXPECT_FALSE(numfmt_icon_shaded(s, kNumFmtPlaces));
  numfmt_click(&s, kNumFmtThousands);
  EXPECT_EQ(selected_icons(s), "1 11 ");
  // A click only returns the action wanted; closing and writing are left to the caller. That is
  // why the same state can go on to be tested with OK after Cancel.
  EXPECT_EQ(numfmt_click(&s, kNumFmtCancel), NumFmtAction::kClose);
  EXPECT_EQ(numfmt_click(&s, kNumFmtOk), NumFmtAction::kApplyAndClose);
  EXPECT_EQ(numfmt_key(&s, 13), NumFmtAction::kApplyAndClose);
  EXPECT_EQ(numfmt_key(&s, 'a'), NumFmtAction::kNone);
  // An Integer's places option cannot be switched on.
  NumFmtState i = numfmt_begin("FTint", DisplayFormat());
  // The option is shaded for an Integer, and the state itself refuses the click, so this does not
  // depend on the window holding it back.
  numfmt_click(&i, kNumFmtPlacesOption);
  EXPECT_FALSE(numfmt_icon_selected(i, kNumFmtPlacesOption));
}

TEST(MenuPassNumberFormat, PlacesAndAffixesAreBounded) {
  NumFmtState s = numfmt_begin("FTreal", DisplayFormat());
  const struct {
    const char* text;
    int32_t places;
  } cases[] = {{"7", 7}, {"", 7}, {"abc", 7}, {"150", 99}, {"-4", 0}, {"99999999999999999999", 99}, {"12", 12}};
  // The order of the rows matters because they share one state: the empty text and "abc" are
  // ignored and keep the 7 of the first row. Numbers out of range are brought to the nearest
  // bound, even twenty digits, which would overflow a 64-bit integer.
  for (const auto& c : cases) {
    numfmt_set_places_text(&s, c.text);
    EXPECT_EQ(s.format.places, c.places) << c.text;
  }
  // The space after "EUR" and the control byte 1 after \xA3 do not reach the format, while \xA3
  // itself, a byte above 127, is kept.
  numfmt_set_affixes(&s, "EUR ", "\xA3\x01");
  EXPECT_STREQ(s.format.prefix, "EUR");
  EXPECT_STREQ(s.format.suffix, "\xA3");
  // The arrows stop at the bounds (places shown only with the option on).
  s.format.places = 99;
  numfmt_click(&s, kNumFmtPlacesUp);
  EXPECT_EQ(s.format.places, 99);
  // Switches the option on, so the arrows below act on a live number: down holds at 0, and up then
  // gives 1.
  numfmt_click(&s, kNumFmtPlacesOption);
  s.format.places = 0;
  numfmt_click(&s, kNumFmtPlacesDown);
  EXPECT_EQ(s.format.places, 0);
  numfmt_click(&s, kNumFmtPlacesUp);
  EXPECT_EQ(s.format.places, 1);
}

TEST(MenuPassNumberFormat, ApplyWritesTypeAndFormatCancelNothing) {
  FieldDesc field;
  field.type = kTypeText;
  field.format.flags = kFormatDigitGroups;
  // Cancel: the window closes and the field stays as it was.
  NumFmtState cancelled = numfmt_begin("FTreal", field.format);
  // Changes the working state only. The field can differ only after numfmt_apply_field, which is
  // not called on this path.
  numfmt_click(&cancelled, kNumFmtRedBrackets);
  ASSERT_EQ(numfmt_click(&cancelled, kNumFmtCancel), NumFmtAction::kClose);
  EXPECT_EQ(field.type, kTypeText);
  EXPECT_EQ(field.format.flags, kFormatDigitGroups);

  // Starts again from the field's own format, so its digit-groups flag is carried through and must
  // still be there beside the new flags after applying.
  NumFmtState s = numfmt_begin("FTreal", field.format);
  numfmt_click(&s, kNumFmtRedBrackets);
  numfmt_click(&s, kNumFmtPlacesOption);
  numfmt_set_places_text(&s, "3");
  numfmt_set_affixes(&s, "$", "");
  ASSERT_TRUE(numfmt_apply_field(s, &field).ok());
  // FTreal is an entry that names a type, so applying it turns the text field into a Real.
  EXPECT_EQ(field.type, kTypeReal);
  EXPECT_EQ(field.format.flags, kFormatDigitGroups | kFormatFixedPlaces | 12u);
  EXPECT_EQ(field.format.places, 3);
  EXPECT_STREQ(field.format.prefix, "$");

  // Format only: the type stays; places are 0 with the option off.
  NumFmtState only = numfmt_begin("Other", field.format);
  // The field now has fixed places, so this click switches the option off. Applying then writes 0
  // places in place of the 3 stored before.
  numfmt_click(&only, kNumFmtPlacesOption);
  ASSERT_TRUE(numfmt_apply_field(only, &field).ok());
  EXPECT_EQ(field.type, kTypeReal);
  EXPECT_EQ(field.format.places, 0);
  EXPECT_EQ(field.format.flags & kFormatFixedPlaces, 0u);
}

// The file's own path is proposed only for whole data and for a layout: SaveCSV ignores
// "/d/People.qb1" and offers "CSV.txt". A subset changes name and title for data and CSV, but
// SaveDraw keeps its plain ones.
TEST(MenuPassSaveBox, TheSaveTypeTable) {
  const struct {
    const char* entry;
    bool subset;
    const char* own;
    const char* name;
    const char* title;
    uint32_t type;
    const char* box;
  } cases[] = {
      {"SaveData", false, "/d/People.qb1", "/d/People.qb1", "Save data:", 0xC27, "SaveBox"},
      {"SaveData", false, "", "QBaser.qb1", "Save data:", 0xC27, "SaveBox"},
      {"SaveData", true, "", "Subset.qb1", "Save subset:", 0xC27, "SaveBox"},
      {"SaveCSV", false, "/d/People.qb1", "CSV.txt", "Save CSV:", 0xDFE, "SaveBox2"},
      {"SaveCSV", true, "", "CSVsubs.txt", "Save CSV subset:", 0xDFE, "SaveBox2"},
      {"SaveTSV", false, "", "TabFile.txt", "Save Tabs:", 0xFFF, "SaveBox2"},
      {"SaveRprt", false, "", "Report.txt", "Save Report:", 0xFFF, "SaveBox"},
      {"SaveDraw", true, "", "Draw.aff", "Save Draw:", 0xAFF, "SaveBox"},
      {"SaveGrph", false, "", "Graph.gr1", "Save graph:", 0xC28, "SaveBox"},
      {"FLsave", false, "/d/x.qb1", "/d/x.qb1", "Save layout:", 0xC27, "SaveBox"},
      {"SvrLogSv", false, "", "ServerLog.txt", "Save log:", 0xFFF, "SaveBox"},
      {"NoSuch", false, "", "ServerLog.txt", "Save log:", 0xFFF, "SaveBox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // The result is a reference, so an unknown entry must still give a row: "NoSuch" gets the same
    // values as the server log's.
    const SaveType& row = save_type_of(c.entry);
    EXPECT_EQ(save_type_default_name(row, c.subset, c.own), c.name);
    EXPECT_EQ(save_type_title(row, c.subset), c.title);
    EXPECT_EQ(row.file_type, c.type);
    EXPECT_STREQ(row.box_template, c.box);
  }
}

TEST(MenuPassSaveBox, SaveEntryChoiceAndHeadings) {
  // With the first argument true the layout entry is chosen even though the mask is 0.
  EXPECT_STREQ(save_entry_choice(true, 0), "FLsave");
  EXPECT_STREQ(save_entry_choice(false, 0x400007FF), "SaveData");
  // 0x400007FF has bits 0 to 10 and bit 30 set. Taking out bit 8 alone leaves no entry to offer,
  // so callers must be ready for null.
  EXPECT_EQ(save_entry_choice(false, 0x400007FF & ~(1u << 8)), nullptr);
  // The headings switch outlives the test, so its value is kept here and put back at the end.
  const bool was = save_box_headings();
  save_box_set_headings(false);
  EXPECT_FALSE(save_box_headings());
  save_box_set_headings(true);
  EXPECT_TRUE(save_box_headings());
  save_box_set_headings(was);
}

// Some keys give a fixed scale whatever the current one is, as Shift-F10 takes 37 to 100.
// Shift-F11 halves in whole numbers and stops at 1 (3 gives 1), and Shift-Ctrl-F11 doubles and
// stops at 999 (500 gives 999, not 1000). A result of -1 means that the key sets no scale.
TEST(MenuPassKeys, ScaleKeys) {
  const struct {
    int32_t key, current, scale;
  } cases[] = {
      {kKeyShiftF1, 100, 10},   {0x195, 100, 50},         {kKeyShiftF9, 100, 90},
      {kKeyShiftF10, 37, 100},  {kKeyShiftF11, 100, 50},  {kKeyShiftF11, 3, 1},
      {kKeyShiftF11, 1, 1},     {kKeyShiftCtrlF11, 400, 800}, {kKeyShiftCtrlF11, 500, 999},
      {kKeyShiftCtrlF11, 999, 999}, {kKeyF4, 100, -1},    {'a', 100, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(menu_key_scale(c.key, c.current), c.scale) << std::hex << c.key << std::dec << " " << c.current;
}

// Action 1 searches, 2 switches and 0 does nothing. Kind 5 searches even with an empty mask; the
// other kinds shown need both bit 5 (0x20) of the mask and a table, and lacking either gives 0.
TEST(MenuPassKeys, F4SearchesInASearchViewElseSwitchesWithBit5) {
  const struct {
    int32_t kind;
    uint32_t mask;
    bool table;
    int action;
  } cases[] = {
      {5, 0, false, 1},
      {2, 0x400007FF, true, 2},
      {2, 0x400007FF & ~(1u << 5), true, 0},
      {2, 0x400007FF, false, 0},
      {0, 0x20, true, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(menu_key_f4_action(c.kind, c.mask, c.table), c.action) << c.kind;
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// Takes the window handle when it is called, so it must be used after numfmt_open and before the
// window closes.
WimpEvent click(int32_t buttons, int32_t icon) {
  WimpEvent e;
  e.word[0] = wimp::kMouseClick;
  e.word[3] = buttons;
  e.word[4] = static_cast<int32_t>(numfmt_window());
  e.word[5] = icon;
  return e;
}

// Reads the real icons, where selected_icons reads the state, so the window tests catch a state
// change that was not passed on to the screen.
std::string window_selected(WindowHandle w) {
  std::string out;
  for (int icon = 1; icon <= 14; ++icon)
    if (wimp_icon_is_selected(w, icon)) out += std::to_string(icon) + " ";
  return out;
}

TEST(MenuPassNumberFormatWindow, OpensOnTheEntryAndFollowsClicks) {
  qt_application();
  render_install_desktop_services();
  // Templates are shared by the whole process, so they are loaded only if an earlier test has not
  // done so.
  if (!template_named("NumFormat")) {
    ASSERT_TRUE(templates_load_all(1).ok());
  }
  SubmenuRecord record;
  // A path is a list of item numbers ended by -1, so this one is empty.
  const int32_t path[1] = {-1};
  ASSERT_TRUE(numfmt_open(const_cast<char*>("FTreal"), path, nullptr, &record).ok());
  const WindowHandle w = numfmt_window();
  ASSERT_NE(w, 0);
  EXPECT_EQ(record.window, w);
  EXPECT_STREQ(wimp_get_icon_text(w, kNumFmtPlaces), "2");
  EXPECT_EQ(window_selected(w), "11 ");
  uint8_t icon[32];
  ASSERT_TRUE(wimp_get_icon_state(w, kNumFmtPlaces, icon).ok());
  EXPECT_NE(wimp::uword(icon, wimp::kIconFlags) & (1u << 22), 0u);  // shaded while places are off

  int claimed = 0;
  WimpEvent red = click(4, kNumFmtRedBrackets);
  ASSERT_TRUE(numfmt_event(&red, nullptr, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(window_selected(w), "14 ");
  // Adjust works the option just as Select would, and the radio chosen before stays selected
  // beside it.
  WimpEvent option = click(1, kNumFmtPlacesOption);
  ASSERT_TRUE(numfmt_event(&option, nullptr, &claimed).ok());
  EXPECT_EQ(window_selected(w), "1 14 ");
  ASSERT_TRUE(wimp_get_icon_state(w, kNumFmtPlaces, icon).ok());
  EXPECT_EQ(wimp::uword(icon, wimp::kIconFlags) & (1u << 22), 0u);
  WimpEvent up = click(4, kNumFmtPlacesUp);
  // The arrow counts from the 2 proposed at opening, hence 3, and the number can change because
  // the option is on by now.
  ASSERT_TRUE(numfmt_event(&up, nullptr, &claimed).ok());
  EXPECT_STREQ(wimp_get_icon_text(w, kNumFmtPlaces), "3");

  // The window as the user sees it now: red brackets, three places (the
  // menu would open it as a submenu; here it opens on its own).
  ASSERT_TRUE(wimp_open_window_at(w, kPlaceScreenCentre).ok());
  // Lets Qt paint the newly opened window before its image is taken.
  QApplication::processEvents();
  HostWindow* host = window_host(w);
  ASSERT_NE(host, nullptr);
  const std::string picture = std::string(QB_TEST_TMP) + "/shell_number_format.png";
  ASSERT_TRUE(host->save_image(picture.c_str()));
  EXPECT_GT(QImage(QString::fromStdString(picture)).width(), 100);

  // Cancel with adjust: the window goes, nothing is written (no owner here).
  WimpEvent cancel = click(1, kNumFmtCancel);
  ASSERT_TRUE(numfmt_event(&cancel, nullptr, &claimed).ok());
  EXPECT_EQ(numfmt_window(), 0);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The same key can mean different things, or nothing, in different views: key 20 opens menu 18 in
// kind 0 and has no row in kind 1. In this table -2 marks a pair without a row, and a menu of -1
// goes with a named command. A menu number may also carry the kMenuDirectCommand bit, so it must
// not be compared bare.
TEST(MenuPassKeys, MenusAndCommandsByKeyAndView) {
  const struct {
    int32_t key, kind, menu;
    const char* command;
  } cases[] = {
      {20, 0, 18, nullptr},   {20, 1, -2, nullptr},  {524, 0, 6, nullptr},  {524, 5, -2, nullptr},
      {0x1A0, 2, 3 | int32_t(kMenuDirectCommand), nullptr},                  {0x1A1, 0, 4, nullptr},
      {0x180, 4, -1, "FDprint"}, {0x1EB, 1, -1, "EdReport"}, {7, 2, 2, nullptr}, {7, 10, 2, nullptr},
      {7, 0, -2, nullptr},    {7, 5, -2, nullptr},   {'a', 1, -2, nullptr},
      {517, 0, -1, "Border"}, {529, 0, -1, "Picture"}, {529, 1, -2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " in " + std::to_string(c.kind));
    const MenuKeyRow* row = menu_key_row(c.key, c.kind);
    if (c.menu == -2) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    // An ASSERT and not an EXPECT, because the lines below read through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->menu, c.menu);
    // Rows that open a menu must have a null command, which is checked separately because it is
    // not a string to compare.
    if (c.command) EXPECT_STREQ(row->command, c.command);
    else EXPECT_EQ(row->command, nullptr);
  }
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A token comes from the menu or the parent before the entry itself: anything below SaveCSV gives
// "hsaveM", while SaveCSV as the entry gives "hm" and its own name. The last row shows that menu
// and parent may both be null.
TEST(MenuPassKeys, HelpTokens) {
  const struct {
    const char* menu;
    const char* parent;
    const char* entry;
    const char* token;
  } cases[] = {{"Fields", "FldAdd", "AddRec", "hmfmenu"},
               {"DataMenu", "SaveCSV", "Fields", "hsaveM"},
               {"DataMenu", "SaveTSV", "Headings", "hsaveM"},
               {"DataMenu", "FileD", "SaveCSV", "hmSaveCSV"},
               {nullptr, nullptr, "Quit", "hmQuit"}};
  for (const auto& c : cases) EXPECT_EQ(menu_help_token(c.menu, c.parent, c.entry), c.token) << c.token;
}

}  // namespace QB_FILE_NS
