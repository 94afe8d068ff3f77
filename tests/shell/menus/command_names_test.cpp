// The command names and the menus the program's menu description file
// builds from them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "desktop/core/menus.h"
#include "host/base/bytes.h"
#include "shell/menus/command_names.h"

namespace QB_FILE_NS {

using namespace menublock;

// Checks the command name table and the menus that the menu file builds on it. The first test pins
// entry numbers and the exactness of the look-up. The ProgramMenus tests load the file and read
// each menu back from its prepared block, turning every item into its command name by way of
// menu_select_path. Names, entry numbers and item order must therefore all agree for a menu to
// match its expected list.
TEST(CommandNames, EveryNameHasItsFixedEntryNumber) {
  // The table ends with a null after kCommandNameCount names, so it can be walked without the
  // count.
  EXPECT_EQ(command_names[kCommandNameCount], nullptr);
  // A null inside the table stops the test here, before the last loop hands each slot to the
  // look-up as a name.
  for (int i = 0; i < kCommandNameCount; ++i) ASSERT_NE(command_names[i], nullptr) << i;
  // Entry numbers are positions in the table and also make up the command ids, so a name inserted
  // in the middle shifts all that follow: one added before "Bold" would move it from 17 to 18 and
  // "Zoom" from 396 to 397.
  const std::map<std::string, int> fixed = {{"AddRec", 0},    {"Bold", 17},     {"Cut", 24},      {"EdLayout", 54},
                                            {"FLsave", 115},  {"Graphs", 142},  {"IconMenu", 189}, {"LayoMenu", 252},
                                            {"Queries", 303}, {"SaveData", 328}, {"Zoom", 396},    {"bar_HC", 11},
                                            {"gtype_a", 175}};
  for (const auto& [name, entry] : fixed) EXPECT_EQ(command_name_find(name.c_str()), entry) << name;
  // Names are compared exactly.
  EXPECT_EQ(command_name_find("zoom"), -1);
  EXPECT_EQ(command_name_find("Zoom "), -1);
  // No name stands twice.
  for (int i = 0; i < kCommandNameCount; ++i) EXPECT_EQ(command_name_find(command_names[i]), i) << command_names[i];
}

// Loads the program's own menu file afresh for each test and frees it afterwards, so menus
// prepared by one test are not seen by the next.
class ProgramMenus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(menus_load("Menus", command_names).ok()); }
  void TearDown() override { menus_free_all(); }

  // The entry names of a menu's items, "---" after an item followed by a
  // separator, and the item texts.
  static void contents(const char* menu, std::vector<std::string>* names, std::vector<std::string>* texts) {
    // contents returns nothing because the ASSERT macros need a void function; results go out
    // through the two vectors. A failed assertion leaves only this function, with the vectors
    // holding what was gathered so far.
    const int entry = command_name_find(menu);
    ASSERT_GE(entry, 0) << menu;
    // A name can also belong to a plain entry, which has no items of its own to list; only a menu
    // built from the file can be read below.
    ASSERT_EQ(menu_kind(entry), kMenuOfFile) << menu;
    uint32_t word = 0;
    // Preparing the menu yields a word that stands for its block; at() turns the word into a
    // pointer and reports the room there, which item_count needs as its bound.
    ASSERT_TRUE(menu_prepare(nullptr, entry, &word).ok());
    size_t room = 0;
    const uint8_t* block = at(word, &room);
    ASSERT_NE(block, nullptr) << menu;
    const size_t n = item_count(block, room);
    for (size_t i = 0; i < n; ++i) {
      // A selection path is a list of item indexes ended by -1. For "IconMenu", {2, -1} resolves
      // to the entry of "Prefs", 298.
      int32_t path[] = {static_cast<int32_t>(i), -1};
      // menu_select_path takes the address of the pointer, and an array name cannot be passed that
      // way, so a separate pointer is used for each item.
      int32_t* p = path;
      const int32_t chosen = menu_select_path(entry, &p);
      // The result indexes command_names next, so a negative one must stop here.
      ASSERT_GE(chosen, 0);
      names->push_back(command_names[chosen]);
      // Items are records of equal size straight after the header, so item i starts kHeaderSize +
      // kItemSize * i bytes into the block.
      const uint8_t* item = block + kHeaderSize + kItemSize * i;
      texts->push_back(item_text(item));
      // A separator is a flag on the item above it and not an item itself. "Queries" thus gives
      // seven names for six items, while texts gets no "---" and its indexes stay those of the
      // items.
      if (get_le32(item + kItemFlags) & kSeparator) names->push_back("---");
    }
  }
  // Lets a whole menu be compared in one expression, where the texts do not matter.
  static std::vector<std::string> names_of(const char* menu) {
    std::vector<std::string> names, texts;
    contents(menu, &names, &texts);
    return names;
  }
};

TEST_F(ProgramMenus, TheMenusHoldTheItemsOfTheCommandTable) {
  using V = std::vector<std::string>;
  // The lists are not followed downwards: an item that opens a submenu stands here under its own
  // name, and the submenu has its own row. "Queries" is an item of "QueryTable", "QueryD" and
  // "QueryS" and is checked once for all three. A change to the menu file needs the matching row
  // changed in the same order, separators included.
  const std::map<std::string, V> menus = {
      {"IconMenu", {"Info", "CrTable", "Prefs", "Trace", "Quit"}},
      {"LayoMenu", {"FileL", "EditL", "EditorL", "QueryTable", "FieldsL", "Effect", "PageLayo"}},
      {"DataMenu", {"FileD", "EditD", "Editor", "QueryD", "UtilsDD"}},
      {"ListMenu", {"FileD", "EditD", "Editor", "QueryD", "FldList", "UtilsDD"}},
      {"SortMenu", {"FileS", "EditS", "Editor", "QueryS"}},
      {"SrchMenu", {"FileS", "EditS", "Editor", "QueryS", "SrchOpts"}},
      {"TableMenu", {"FileS", "EditS", "Editor", "QueryS", "TableOpt"}},
      {"SQLMenu", {"FileS", "EditS", "Editor", "QueryS", "SQLOpt"}},
      {"QueryTable", {"EdBase", "Queries", "---", "EdSort", "EdQuery", "EdUpdate", "EdTables", "EdSQL", "---", "EdRels"}},
      {"QueryD", {"QueryV", "Queries", "---", "EdSort", "EdQuery", "EdUpdate", "EdTables", "EdSQL"}},
      {"QueryS", {"Queries", "QueryT", "---", "EdSort", "EdQuery", "EdUpdate", "EdTables", "EdSQL", "---", "EdRels"}},
      {"FileL", {"FLinfo", "NewView", "FLsave", "SaveDflt", "FDprint", "---", "Passwords", "EdScripts"}},
      {"FileD", {"FDinfo", "NewView", "FDimport", "SaveData", "FDsave", "Reorganise", "FDprint", "---", "Passwords"}},
      {"FileS", {"FDinfo", "SaveData", "FDsave", "FDprint", "---", "Passwords"}},
      {"FDsave", {"SaveCSV", "SaveTSV", "---", "SaveRprt", "SaveDraw", "SaveGrph"}},
      {"EditorL", {"Layouts", "Zoom", "---", "ViewType", "EdLayNm", "EdTabNm", "PageSize", "---", "NewLayo", "NewTable",
                   "---", "DelLayo", "DelTable"}},
      {"Editor", {"Layouts", "ViewType", "Zoom", "---", "EdLayout", "NewLayo", "NewTable"}},
      {"ViewType", {"EdData1", "EdData", "EdReport", "EdList"}},
      {"EditL", {"Cut", "Copy", "Paste", "Delete", "---", "InsertL", "EdScript", "---", "SelectAl", "Clear"}},
      {"EditD", {"Cut", "Copy", "Paste", "Delete", "---", "InsertD", "---", "SelectAl", "Clear"}},
      {"EditS", {"Cut", "Copy", "Paste", "Delete", "---", "SelectAl", "Clear"}},
      {"Effect", {"TextFont", "TextSize", "TextFore", "---", "Italic", "Bold", "---", "LineSpc", "Align", "---", "Border",
                  "Picture", "Options"}},
      {"Options", {"ReadOnly", "NoPrint"}},
      {"Align", {"AlignL", "AlignC", "AlignR", "AlignF"}},
      {"TextSize", {"Point8", "Point10", "Point12", "Point14", "Point18", "Point24", "OtherSz"}},
      {"FieldsL", {"FldAdd", "FldAttach", "FldDel", "---", "FldTitle", "FldName", "FldType", "FldOpts", "FldFunc", "---",
                   "ShowTabs", "ShowForms", "Renum"}},
      {"FldType", {"FTtext", "FTbool", "FTint", "FTreal", "FTdate", "FTintvl", "FTgrap", "FTfile", "FTform"}},
      {"FldOpts", {"FOunique", "FOcmpuls", "---", "FldDflt", "FldChck", "FldVals", "---", "FldMany", "FldFast"}},
      {"FldFunc", {"FFsum", "FFavg", "FFcount", "FFmin", "FFmax"}},
      {"PageLayo", {"EditPart", "Backgrnd", "---", "FrameG", "FrameS", "Grid", "---", "Back", "Front"}},
      {"EditPart", {"PartMHdr", "PartPHdr", "PartPFtr", "PartMFtr"}},
      {"InsertL", {"InsFrame", "InsPage", "InsDate", "InsTime", "InsNPage"}},
      {"InsertD", {"InsDate", "InsTime"}},
      {"QueryT", {"QuSelect", "QuSubview", "QuUpdate", "QuDelete"}},
      {"Queries", {"QuThis", "QuLast", "NewIndex", "QuPrim", "QuClust", "---", "QueryList"}},
      {"EdBase", {"EdUnbound", "EdBaseT", "EdBaseQ"}},
      {"FldList", {"ListAll", "ListNone", "ListFlds"}},
      {"SrchOpts", {"Substr", "Exprs"}},
      {"TableOpt", {"Table", "TableMain"}},
      {"SQLOpt", {"SQLQuilb", "SQLAccess"}},
      {"UtilsD1", {"Graphs", "Dial", "EdUpdate1", "Delete1"}},
      {"UtilsD2", {"Graphs", "Dial", "EdUpdate2", "Delete2"}},
      {"QueryV", {"NoQuery", "QueryView"}},
      {"LineSpc", {"LineSpcW"}},
      {"FldAdd", {"Fields"}},
      {"FldAttach", {"FldUnbound", "FldList"}},
      {"Renum", {"RenumW"}},
      {"FldTitle", {"FldTitW"}},
      {"FldName", {"FldNameW"}},
      {"NewLayo", {"NewLayoW"}},
      {"NewTable", {"NewTabW"}},
      {"EdLayNm", {"EdLayNmW"}},
      {"EdTabNm", {"EdTabNmW"}},
      {"Goto", {"GotoW"}},
      {"Layouts", {"View2"}},
      {"FDimport", {"Import", "ImpEditM"}},
      {"ImpEditM", {"ImpEdit"}},
      {"RMimport", {"ImportN", "ImportR"}},
      {"Table", {"TableName"}},
      {"EdOptions", {"EdForm", "EdCheck", "EdValues", "---", "EdOne", "EdAll", "EdRefs"}},
      {"SubviewRel", {"RelList", "DefineRel"}},
      {"User1", {"AddRec", "DupRec", "DelRec"}},
      {"User2", {"Goto", "Item2", "Item3"}},
      {"User3", {"Item4"}},
  };
  // EXPECT lets the loop go on, so one run reports every menu that differs.
  for (const auto& [menu, items] : menus) EXPECT_EQ(names_of(menu.c_str()), items) << menu;
}

TEST_F(ProgramMenus, TheIconBarMenuAndTheSqlSyntaxHaveTheirTexts) {
  std::vector<std::string> names, texts;
  contents("IconMenu", &names, &texts);
  // Item texts are independent of command names: "Prefs" reads "Choices..." and "CrTable" reads
  // "Create database".
  EXPECT_EQ(texts, (std::vector<std::string>{"Info", "Create database", "Choices...", "Trace", "Quit"}));
  uint32_t word = 0;
  ASSERT_TRUE(menu_prepare(nullptr, command_name_find("IconMenu"), &word).ok());
  // The block begins with the menu's title. Exactly nine bytes are taken, the length of
  // "Quillbase", so the check does not depend on how the title is ended. The room is not wanted,
  // hence the null.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(at(word, nullptr)), 9), "Quillbase");
  // contents appends, so without clearing texts[0] would still be "Info" from the icon bar menu.
  names.clear();
  texts.clear();
  contents("SQLOpt", &names, &texts);
  EXPECT_EQ(texts[0], "Quillbase SQL syntax");
}

}  // namespace
