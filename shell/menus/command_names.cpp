/*
 * Turns a command or menu name into its entry number and back. The table is indexed by entry
 * number, so command_names[22] is "Copy", which has command id 822, and command_name_find makes
 * the opposite trip by searching the same array. The numbers run from 0 for "AddRec" to 396 for
 * "Zoom", and slot 397 holds the null end mark. Nothing stores a number beside its name, so
 * inserting, removing or reordering a name silently renumbers each one after it.
 */
#include "shell/menus/command_names.h"

#include <cstring>
#include "shell/layer.h"

namespace qb::shell {

// In alphabetical order ignoring case; the menu description file, the menu
// bar and the tool bars refer to these numbers, so they never move.
const char* const command_names[kCommandNameCount + 1] = {
    "AddRec", "Align", "AlignC", "AlignF", "AlignL", "AlignR", "AxisMenuX", "AxisMenuY", "AxisMenuZ", "Back",
    "Backgrnd", "bar_HC", "bar_HN", "bar_HS", "bar_VC", "bar_VN", "bar_VS", "Bold", "Border", "Browse", "Clear",
    "ClearPage", "Copy", "CrTable", "Cut", "DataBox", "DataMenu", "Debug", "DefineRel", "Delete", "Delete1",
    "Delete2", "DelLayo", "DelRec", "DelTable", "Dial", "DupRec", "EdAll", "EdBase", "EdBaseQ", "EdBaseT",
    "EdCheck", "EdData", "EdData1", "EdForm", "EditD", "EditL", "EditMenu", "Editor", "EditorL", "EditPart",
    "EditS", "EdLayNm", "EdLayNmW", "EdLayout", "EdList", "EdOne", "EdOptions", "EdQuery", "EdRefs", "EdRels",
    "EdReport", "EdScript", "EdScripts", "EdSort", "EdSQL", "EdTables", "EdTabNm", "EdTabNmW", "EdUnbound",
    "EdUpdate", "EdUpdate1", "EdUpdate2", "EdValues", "Effect", "EffectMenu", "ExportGR", "Exprs", "FDimport",
    "FDinfo", "FDprint", "FDsave", "FFavg", "FFcount", "FFmax", "FFmin", "FFsum", "Fields", "FieldsL", "FileD",
    "FileL", "FileMenu", "FileS", "FInfo", "FldAdd", "FldAttach", "FldChck", "FldChckW", "FldDel", "FldDflt",
    "FldDfltW", "FldFast", "FldFunc", "FldList", "FldMany", "FldName", "FldNameW", "FldOpts", "FldTitle", "FldTitW",
    "FldType", "FldUnbound", "FldVals", "FldValsW", "FLinfo", "FLsave", "FOcmpuls", "FOunique", "FrameG", "FrameS",
    "Front", "FTbool", "FTdate", "FTfile", "FTform", "FTformR", "FTformRW", "FTformW", "FTgrap", "FTint", "FTintvl",
    "FToption", "FTreal", "FTtext", "Goto", "GotoW", "GRAlign", "GRAlignC", "GRAlignF", "GRAlignL", "GRAlignR",
    "GraphMenu", "Graphs", "GRBold", "GRBorder", "GRClear", "GRCopy", "GRCut", "GRDelete", "GrDraw", "GRGrid",
    "Grid", "GRInfo", "GRItalic", "GRKey", "GRLineSpace", "GRLineSpcW", "GROtherSize", "GroupBox", "GroupBox2",
    "GRPaste", "GRPicture", "GRPoint10", "GRPoint12", "GRPoint14", "GRPoint18", "GRPoint24", "GRPoint8", "GRPrint",
    "GRQuit", "GRSelectAl", "GRTextFont", "GRTextFore", "GRTextSize", "GrTitle", "gtype_a", "gtype_b", "gtype_c",
    "gtype_d", "gtype_e", "gtype_f", "gtype_g", "gtype_h", "gtype_i", "gtype_j", "gtype_k", "gtype_zh", "gtype_zv",
    "IconBar", "IconMenu", "ImpEdit", "ImpEditM", "Import", "ImportGR", "ImportN", "ImportR", "Info", "InsDate",
    "InsertD", "InsertL", "InsFrame", "InsNPage", "InsPage", "InsTime", "Internal", "Italic", "Item2", "Item3",
    "Item4", "JnAll", "JnAnd", "JnAsc1", "JnAsc2", "JnAsc3", "JnAscDesc1", "JnAscDesc2", "JnAscDesc3", "JnBar",
    "JnChange", "JnDecorate", "JnDesc1", "JnDesc2", "JnDesc3", "JnEdLayout", "JnEq", "JnGe", "JnGo", "JnGrAnd",
    "JnGraph", "JnGraph2", "JnGrGo", "JnGt", "JnLe", "JnLine", "JnList", "JnLoad", "JnLook", "JnLookFor", "JnLt",
    "JnNe", "JnNew", "JnOps", "JnOr", "JnPie", "JnPrint", "JnQuit", "JnSave", "JnSome", "JnStats", "JnThis",
    "Junior", "LayFrame", "LayoMenu", "LayoutCan", "LayoutOK", "Layouts", "LaySelect", "LayText", "LineSpc",
    "LineSpcW", "ListAll", "ListFlds", "ListMenu", "ListNone", "MoveBot", "MoveDown", "MoveTop", "MoveUp",
    "NewIndex", "NewLayo", "NewLayoW", "NewTable", "NewTabW", "NewView", "NoPrint", "NoQuery", "Number", "Option",
    "Options", "OtherSz", "PageLayo", "PageSize", "PartMFtr", "PartMHdr", "PartPFtr", "PartPHdr", "Passwords",
    "Paste", "Picture", "PieNone", "PiePerc", "PieVals", "Point10", "Point12", "Point14", "Point18", "Point24",
    "Point8", "Prefs", "PrintBox", "QuAppend", "QuClust", "QuDelete", "Queries", "QueryD", "QueryList", "QueryS",
    "QueryT", "QueryTable", "QueryV", "QueryView", "Quit", "QuLast", "QuMakeTab", "QuPrim", "QuSelect", "QuSubview",
    "QuThis", "QuUpdate", "ReadOnly", "RelList", "Renum", "RenumW", "Reorganise", "RMimport", "Save_a", "Save_b",
    "SaveCSV", "SaveData", "SaveDef", "SaveDflt", "SaveDraw", "SaveGrph", "SaveRprt", "SaveTSV", "Scale",
    "Scale_view", "SelectAl", "ShowForms", "ShowTabs", "Slider", "SortClear", "SortGo", "SortMenu", "SQLAccess",
    "SQLQuilb", "SQLMenu", "SQLOpt", "SrchAll", "SrchClear", "SrchGo", "SrchMenu", "SrchNot", "SrchOpts",
    "style_menu_a", "style_menu_b", "style_menu_c", "style_menu_d", "StyleMenu", "Subset", "Substr", "Subview",
    "SubviewRel", "SvrLog", "SvrLogSv", "Table", "TableMain", "TableMenu", "TableName", "TableOpt", "Teacher",
    "TextFont", "TextFore", "TextSize", "TogList", "Trace", "type_menu_a", "type_menu_b", "type_menu_c",
    "type_menu_d", "TypeMenu", "User1", "User2", "User3", "User4", "UtilMenu", "UtilsD1", "UtilsD2", "UtilsDD",
    "View2", "ViewerMenu", "ViewType", "VLabel", "VSlidV", "Y_average", "Y_sum", "Zoom",
    nullptr};

// The array is 398 slots long, 397 names and the null pointer that ends them. The bound is written
// into the declaration, so initialisers beyond the 398th do not compile, and a name added to the
// table needs kCommandNameCount raised with it.
static_assert(sizeof command_names / sizeof command_names[0] == kCommandNameCount + 1);

// Walks the table from the front and gives the index of the first match, so a name entered twice
// would be found at its lower number. The scan is linear because the table ignores case in its
// order while strcmp does not: "bar_HC" stands before "Bold", though strcmp puts it after, and a
// binary search would miss names. "Copy" gives 22 and "copy" gives -1. The name must not be null.
// The loop stops at the count, so strcmp does not meet the null end mark.
int command_name_find(const char* name) {
  for (int i = 0; i < kCommandNameCount; ++i)
    if (std::strcmp(command_names[i], name) == 0) return i;
  // Not found is -1 because 0 is a real entry, "AddRec". Callers must therefore test for a
  // negative result rather than for zero, and do so before using the number as an index or adding
  // 800 to it.
  return -1;
}

}  // namespace qb::shell
