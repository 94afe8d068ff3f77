#include "shell/menus/menu_pass.h"

#include <cstring>
#include <initializer_list>

#include "desktop/core/menus.h"
#include "render/fonts/textstyle.h"
#include "shell/menus/command_names.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

int32_t entry_of(const char* name) { return command_name_find(name); }

bool has(const MenuView& v, uint32_t bit) { return (v.mask & bit) != 0; }
// Making and designing layouts and tables: bit 31, or bit 30 (layouts may
// change), which every layout with the right to edit layouts has; bit 31
// alone would leave no layout of ours designable, since all rights are
// 0x400007FF.
bool may_create(const MenuView& v) { return has(v, mask_bit::kCreate) || has(v, mask_bit::kViewType); }

bool is_record_view(int32_t kind) { return (kind >= 1 && kind <= 3) || kind == 10; }

struct Rows {
  MenuPassResult* out;
  void set(const char* name, bool tick, bool shade) {
    const int32_t e = entry_of(name);
    if (e >= 0) out->rows.push_back(MenuFlagRow{e, tick, shade});
  }
  void avail(const char* name, bool available, bool tick = false) { set(name, tick, !available); }
  void avail(std::initializer_list<const char*> names, bool available) {
    for (const char* n : names) avail(n, available);
  }
};

// The rows every root menu shares, whatever the view kind.
void common_rows(const MenuView& v, Rows* r) {
  const bool design = v.designing;
  const bool fields = v.has_fields;
  const bool editable = !v.has_file || !v.read_only;
  const bool bit30 = has(v, mask_bit::kViewType);

  r->avail("ShowTabs", design, v.show_tabs);
  r->avail("ShowForms", design, v.show_forms);
  r->avail({"EdTabNm", "DelTable"}, design && bit30 && v.table_alterable);
  r->avail({"ViewType", "EdLayNm", "PageLayo", "EditPart", "Backgrnd", "Effect", "PageSize"}, bit30);
  r->avail("EdData", bit30 && fields, v.view_type == 2);
  r->avail("EdReport", bit30 && fields, v.view_type == 3);
  r->avail("EdData1", bit30 && fields, v.view_type == 1);
  r->avail("EdList", bit30 && fields && !design, v.view_type == 10);

  bool print = false;
  if (v.kind == 0) print = bit30;
  else if (is_record_view(v.kind)) print = has(v, mask_bit::kPrint) && v.has_table_definition;
  r->avail("FDprint", print);

  const char* const query_kinds[] = {"QuSelect", "QuSubview", "QuAppend", "QuMakeTab", "QuUpdate", "QuDelete"};
  for (int k = 0; k < 6; ++k) r->avail(query_kinds[k], true, v.query_kind == k);
  r->avail("SQLQuilb", true, v.sql_syntax == 2);
  r->avail("SQLAccess", true, v.sql_syntax == 3);

  r->avail("DelLayo", bit30 && v.layout_deletable);
  const bool del = fields && editable && has(v, mask_bit::kDelete);
  const bool upd = fields && editable && has(v, mask_bit::kUpdate);
  r->avail("Delete1", !v.subset && del);
  r->avail("EdUpdate1", !v.subset && upd);
  r->avail("Delete2", v.subset && del);
  r->avail("EdUpdate2", v.subset && upd);
  r->avail("Passwords", !v.has_file || (!v.read_only && has(v, mask_bit::kPasswords)));
  r->avail({"Cut", "Copy", "Paste", "Delete", "SelectAl", "Clear"}, v.kind != 4);
  r->avail({"NewTable", "NewLayo"}, editable && may_create(v));
  r->avail("EdLayout", editable && may_create(v), design);
  r->avail("Browse", has(v, mask_bit::kBrowse), is_record_view(v.kind) && v.view_type != 10);
  r->avail("EdSort", fields && has(v, mask_bit::kSort), v.kind == 4);
  r->avail("EdQuery", fields && has(v, mask_bit::kSearch), v.kind == 5);
  // SQL and the Tables view need no fields: a blank database makes its
  // first table there (CREATE TABLE), so they cannot wait for one.
  r->avail("EdSQL", has(v, mask_bit::kSearch), v.kind == 7);
  r->avail("EdTables", has(v, mask_bit::kSearch), v.kind == 8);
  r->avail("EdRels", has(v, mask_bit::kSearch), v.kind == 9);
  r->avail("Substr", v.has_search_options, v.has_search_options && (v.search_options & 4u));
  r->avail("Exprs", v.has_search_options, v.has_search_options && (v.search_options & 8u));
  r->avail({"InsPage", "InsNPage"}, v.kind == 0);
  r->avail("InsFrame", v.kind == 0, v.kind == 0 && v.placing_frames);
  r->avail({"SaveData", "FDsave", "SaveDraw"}, has(v, mask_bit::kSave));
  r->avail("Reorganise", editable && has(v, mask_bit::kSave));
  r->avail({"SaveCSV", "SaveTSV", "SaveRprt", "SaveGrph"}, fields && has(v, mask_bit::kSave));
  r->avail("Graphs", !design && fields && has(v, mask_bit::kSave));
  // The update view's row comes last, so that it rules both variants too.
  const bool update_view = fields && has(v, mask_bit::kUpdate);
  for (const char* n : {"EdUpdate", "EdUpdate1", "EdUpdate2"}) r->avail(n, update_view, v.kind == 6);
  // No font menu exists on this platform: the entry opens the window
  // system's font dialogue on the design selection instead.
  r->avail("TextFont", design);
  r->avail("Grid", design, v.grid_on);
}

// Layout design: the entries ruled by the selected frames, their field and
// the layout's own flags.
void design_rows(const MenuView& v, Rows* r) {
  const MenuDesign& d = v.design;
  const bool selection = d.selected > 0;
  r->avail("ReadOnly", selection, d.read_only);
  r->avail("NoPrint", selection, d.no_print);
  const char* const aligns[] = {"AlignL", "AlignC", "AlignR", "AlignF"};
  for (int32_t a = 0; a < 4; ++a) r->avail(aligns[a], true, d.align == a);
  r->avail("Bold", true, (d.style_flags & kStyleBold) != 0);
  r->avail("Italic", true, (d.style_flags & kStyleItalic) != 0);

  const uint32_t lf = d.layout_flags;
  r->avail("FrameS", true, (lf & 0x800u) != 0);
  r->avail("FrameG", true, (lf & 0x40000u) != 0);
  r->avail("PartMHdr", true, (lf & 0x80000u) != 0);
  r->avail("PartPHdr", (d.page_flags & 16u) || v.view_type == 3, (lf & 0x100000u) != 0);
  r->avail("PartPFtr", (d.page_flags & 32u) || v.view_type == 3, (lf & 0x200000u) != 0);
  r->avail("PartMFtr", true, (lf & 0x400000u) != 0);

  // Binding the selection to a field, or to none.
  r->avail("FldList", selection);
  r->avail("FldUnbound", selection, selection && d.selected_fields == 0);

  // The selected field's entries.
  const bool field = d.field_type != 0;
  const uint32_t ff = d.field_flags;
  r->avail("FldTitle", field, field && d.has_title);
  r->avail({"FldType", "FldDel", "FldName", "FldOpts"}, field);
  r->avail("FldDflt", field, field && d.has_default);
  r->avail("FldChck", field, field && d.has_check);
  r->avail("FldFast", field, field && (ff & 0x1000u));
  // Boolean, Graphic and File fields hold no lists of values.
  const bool lists = field && d.field_type != 2 && d.field_type != 5 && d.field_type != 6;
  r->avail("FldMany", lists, lists && (ff & 0x800u));
  r->avail("FldVals", lists, lists && d.has_values);
  r->avail("FOcmpuls", field, field && (ff & 4u));
  r->avail("FOunique", field, field && (ff & 2u));
  const char* const types[] = {"FTtext", "FTbool", "FTint", "FTreal", "FTgrap", "FTfile", "FTdate", "FTform", "FTintvl"};
  for (int32_t t = 1; t <= 9; ++t) r->avail(types[t - 1], field, field && d.field_type == t);
  r->avail("FldFunc", field && d.summary_allowed != 0);
  const struct {
    const char* name;
    uint32_t kind, allowed;
  } summaries[] = {{"FFsum", 0x100, 2}, {"FFcount", 0x200, 4}, {"FFavg", 0x300, 8}, {"FFmin", 0x400, 16},
                   {"FFmax", 0x500, 32}};
  for (const auto& s : summaries)
    r->avail(s.name, field && (d.summary_allowed & s.allowed), field && (ff & 0x700u) == s.kind);
}

// The query entries: which query the view edits, and whether it has a last
// one to go back to or drop.  Keys and indexes are designed with the
// layout, so their entries need designing.
void query_rows(const MenuView& v, Rows* r) {
  const int32_t q = v.query_number;
  r->avail("QuPrim", v.designing, q == -3);
  r->avail("QuClust", v.designing, q == -4);
  r->avail("QuThis", true, q == -1 || (q >= 0x60000 && q < 0x10000000));
  r->avail("QuLast", v.has_last_query);
  r->avail("NoQuery", true, !v.has_last_query);
}

// The root menu that suits a view kind; -1 for kinds that keep the menu.
const char* root_of(int32_t kind) {
  if (kind == 0) return "LayoMenu";
  if (is_record_view(kind)) return "DataMenu";
  switch (kind) {
    case 4: return "SortMenu";
    case 5:
    case 6: return "SrchMenu";
    case 7: return "SQLMenu";
    case 8:
    case 9: return "TableMenu";
    default: return nullptr;
  }
}

}  // namespace

const char* menu_pass_root_name(int32_t kind) { return root_of(kind); }

bool menu_pass_applies(int32_t entry) {
  if (entry < 0 || entry >= kCommandNameCount) return false;
  for (const char* n : {"DataMenu", "LayoMenu", "SortMenu", "SQLMenu", "SrchMenu", "TableMenu", "Effect", "Queries"})
    if (std::strcmp(command_names[entry], n) == 0) return true;
  return false;
}

MenuPassResult menu_pass_flags(int32_t entry, const MenuView& v) {
  MenuPassResult out;
  // A design window that is not designing, or a view without a table, has
  // no menu to show.
  if ((v.kind == 0 && !v.designing) || !v.has_table) {
    out.status = 1;
    return out;
  }
  const char* name = entry >= 0 && entry < kCommandNameCount ? command_names[entry] : "";
  // The file information of a layout while designing, else of the data.
  if (std::strcmp(name, "FLinfo") == 0 || std::strcmp(name, "FDinfo") == 0) {
    out.root = entry_of(v.designing ? "FLinfo" : "FDinfo");
    return out;
  }
  if (!menu_pass_applies(entry)) return out;
  Rows r{&out};
  query_rows(v, &r);
  if (std::strcmp(name, "Queries") == 0) return out;
  common_rows(v, &r);
  if (is_record_view(v.kind)) {
    const bool editable = !v.has_file || !v.read_only;
    r.avail({"AddRec", "DupRec"}, editable && has(v, mask_bit::kAdd));
    r.avail("DelRec", editable && has(v, mask_bit::kDelete));
  }
  // The tab order's "Position" needs a field frame to move.
  if (v.kind == 0) {
    r.avail("Renum", v.layout_has_fields);
    design_rows(v, &r);
  }
  const bool effect = std::strcmp(command_names[entry], "Effect") == 0;
  if (const char* root = root_of(v.kind); root && !effect) out.root = entry_of(root);
  return out;
}

void menu_pass_apply(const MenuPassResult& result) {
  for (const MenuFlagRow& row : result.rows) menu_setflags(row.entry, row.tick ? 1 : 0, row.shade ? 1 : 0);
}

bool menu_pass_lookup(const MenuPassResult& result, int32_t entry, bool* tick, bool* shade) {
  bool found = false;
  for (const MenuFlagRow& row : result.rows) {
    if (row.entry != entry) continue;
    *tick = row.tick;
    *shade = row.shade;
    found = true;
  }
  return found;
}

}  // namespace qb::shell
