// qbtool's import and export commands:
//
//   qbtool text FILE [--type HEX] [--subfile N] [--json]
//       opens a text or foreign file as the program does (its type from
//       --type, a RISC OS file type in hexadecimal such as DFE or 42F81,
//       else from the file) and prints its fields and records: a line of
//       the field names, then one line per record, tab-separated; with
//       --json a first line {"type":..,"table":..,"fields":[{"name":..,
//       "type":..}..],"records":N} and then one JSON array of strings per
//       record.  --subfile chooses the sub-file of a Key file (0 without
//       it).  A warning of the open goes to standard error; a damaged file
//       prints the system's error and exits 1.
//   qbtool import SRC DB [--type HEX] [--subfile N]
//       makes the new database DB holding the table of SRC with all its
//       records (one update bracket) and prints "N records, M fields";
//       a DB named .qbt (or .kst) is typed as a template.
//   qbtool export DB TABLE OUT [--type dfe|fff|c28] [--layout NAME]
//       writes the records of a table of the database DB (its name or
//       number) to OUT as CSV (dfe, the default unless OUT's name says
//       otherwise), tab-separated text (fff) or graph data (c28), and
//       prints "N records".  With --layout only the fields the stored
//       layout NAME shows are written, in the order of its frames.
//   qbtool merge SRC DB TABLE [--type HEX] [--keep-ids] [--match-key] [--add]
//       merges the records of SRC's first table (a database or any file the
//       import reads) into the table TABLE of the database DB, all or
//       nothing, and prints "N read, M added, K updated".  --keep-ids pairs
//       fields by id and keeps the records' ids; --match-key updates the
//       records with the source's key, adding the others only with --add.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "net/client/served_database.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_text.h"
#include "host/files/file_ops.h"
#include "host/files/filetype.h"
#include "host/text/utf8.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "tools/qbtool/database_login.h"
#include "tools/qbtool/qbtool_text.h"
#include "transfer/export_text.h"
#include "transfer/import_database.h"
#include "transfer/import_table.h"
#include "transfer/key_directory.h"
#include "transfer/record_merge.h"
#include "transfer/text_driver.h"

using namespace qb::net;
using namespace qb::transfer;

std::string qbtool_value_text(FieldType type, const TypedValue& v, int territory, const DisplayFormat* format);
TableDesc* qbtool_find_table(const DatabaseCatalogue* c, const char* wanted);

namespace {

const char* type_name(FieldType t) {
  static const char* const kNames[] = {"Comment", "Text", "Boolean", "Integer", "Real", "Graphic",
                                       "File",    "Date", "Formula", "Interval", "Variant"};
  return t >= 0 && static_cast<size_t>(t) < sizeof kNames / sizeof kNames[0] ? kNames[t] : "?";
}

// A Latin-1 text as a JSON string (UTF-8).
std::string json(const std::string& latin1) {
  std::string out = "\"";
  for (char ch : latin1_to_utf8(latin1)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 32) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The value as the program shows it, without the spaces `records` puts
// for control characters.
std::string value_of(FieldDesc* f, RecordBuffer* b, Err* e) {
  TypedValue v;
  if ((*e = field_get_value(f, b, &v))) return "";
  const FieldType type = field_value_type(f);
  if (type == kTypeText || type == kTypeFile)
    return value_is_null(type, v) ? "" : std::string(v.text.bytes(), static_cast<size_t>(v.text.length));
  return qbtool_value_text(type, v, field_territory(f), field_format_record_if_set(f));
}

struct Options {
  int32_t type = -1;
  int32_t subfile = -1;
  bool json = false;
  std::string layout;  // export: the stored layout whose fields are written
  uint32_t merge_flags = 0, merge_options = 0;
  std::vector<std::string> words;
};

bool parse_options(int argc, const char* const* argv, Options* o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") {
      o->json = true;
    } else if (a == "--keep-ids") {
      o->merge_flags |= kMergeKeepIds;
    } else if (a == "--match-key" || a == "--add") {
      o->merge_options |= a == "--add" ? kMapAddIfNotFound : kMapMatchKey;
    } else if (a == "--layout" && i + 1 < argc) {
      o->layout = argv[++i];
    } else if ((a == "--type" || a == "--subfile") && i + 1 < argc) {
      char* end = nullptr;
      const std::string v = argv[++i];
      const long n = std::strtol(v.c_str(), &end, a == "--type" ? 16 : 10);
      if (v.empty() || *end || n < 0 || n > 0x7FFFFFFF) {
        // Names of the text types are taken too.
        if (a == "--type" && (v == "dfe" || v == "fff" || v == "c28")) {
          o->type = static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 16));
          continue;
        }
        return false;
      }
      (a == "--type" ? o->type : o->subfile) = static_cast<int32_t>(n);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return false;
    } else {
      o->words.push_back(a);
    }
  }
  return true;
}

int32_t type_of(const std::string& path, int32_t given) { return given >= 0 ? given : file_type_of(path); }

}  // namespace

int cmd_text(int argc, const char* const* argv) {
  Options o;
  if (!parse_options(argc, argv, &o) || o.words.size() != 1) return 2;
  const std::string& path = o.words[0];
  KeySubfileScope subfile(o.subfile);
  DatabaseHandle* h = nullptr;
  const int32_t type = type_of(path, o.type);
  if (Err e = dbfile_open_ex(&h, path.c_str(), kKindAny, type, true, true)) return qbtool_fail(e);
  if (Err w = text_open_warning(h)) err_line(std::string("qbtool: ") + error_text(w));
  TableDesc* t = cat_next_real_table(h->catalogue, nullptr);
  Err e;
  if (!t) {
    e = err_bad_type(type);
  } else {
    const CatalogueItem* item = cat_find_item_by_number(h->catalogue, t->table_number);
    int32_t position = kMoveFirst, count = 0, record = 0;
    RecordCursor* c = nullptr;
    e = cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c);
    if (!e) e = cursor_locate(c, &position, &count, &record);
    std::string line;
    if (!e) {
      if (o.json) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(type));
        line = std::string("{\"type\":\"") + hex + "\",\"table\":" + json(item ? cat_item_name(item) : "") +
               ",\"fields\":[";
        bool first = true;
        for (FieldDesc* f = t->fields; f; f = f->next) {
          if (f->flags & kFieldSurrogate) continue;
          if (!first) line += ",";
          first = false;
          line += "{\"name\":" + json(field_name(f) ? field_name(f) : "") + ",\"type\":\"" +
                  type_name(field_value_type(f)) + "\"}";
        }
        line += "],\"records\":" + std::to_string(count) + "}";
        std::printf("%s\n", line.c_str());
      } else {
        bool first = true;
        for (FieldDesc* f = t->fields; f; f = f->next) {
          if (f->flags & kFieldSurrogate) continue;
          if (!first) line += "\t";
          first = false;
          line += field_name(f) ? field_name(f) : "";
        }
        out_line(line);
      }
    }
    while (!e && position != kPositionNone) {
      line = o.json ? "[" : "";
      bool first = true;
      for (FieldDesc* f = t->fields; f && !e; f = f->next) {
        // The surrogate "ID" every table gets holds nothing of the file.
        if (f->flags & kFieldSurrogate) continue;
        if (!first) line += o.json ? "," : "\t";
        first = false;
        std::string v = value_of(f, cursor_record_buffer(c), &e);
        if (o.json) {
          line += json(v);
        } else {
          for (char& ch : v)
            if (static_cast<unsigned char>(ch) < 32) ch = ' ';
          line += v;
        }
      }
      if (e) break;
      if (o.json) std::printf("%s]\n", line.c_str());
      else out_line(line);
      position = kMoveNext;
      e = cursor_locate(c, &position, &count, &record);
    }
    if (c) e = cursor_close(c, e);
  }
  e = dbfile_close(h, e);
  return e ? qbtool_fail(e) : 0;
}

int cmd_import(int argc, const char* const* argv) {
  Options o;
  if (!parse_options(argc, argv, &o) || o.words.size() != 2 || o.json) return 2;
  KeySubfileScope subfile(o.subfile);
  ImportCounts counts;
  // What the reading changes is told before anything is stored.
  counts.changed = [](const Err& warning) { err_line(std::string("qbtool: ") + warning.text()); };
  const int32_t type = type_of(o.words[0], o.type);
  if (Err e = import_into_new_database(o.words[0].c_str(), type, o.words[1].c_str(), &counts)) return qbtool_fail(e);
  // A new file named as a template is typed as one: the program then opens
  // it as a template (untitled, saving asks for a name).
  const std::string& target = o.words[1];
  const size_t dot = target.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : target.substr(dot);
  if (strcasecmp(extension.c_str(), ".qbt") == 0 || strcasecmp(extension.c_str(), ".kst") == 0)
    if (Err e = windfile_setinfo(target.c_str(), uint32_t(kFileTypeTemplate) << 8, 0, -1)) return qbtool_fail(e);
  std::printf("%d records, %d fields\n", counts.records, counts.fields);
  return 0;
}

int cmd_export(int argc, const char* const* argv) {
  Options o;
  if (!parse_options(argc, argv, &o) || o.words.size() != 3 || o.json || o.subfile >= 0) return 2;
  int32_t type = o.type >= 0 ? o.type : file_type_of(o.words[2]);
  if (!text_type(type)) type = o.type >= 0 ? type : kFileCsv;
  DatabaseHandle* h = nullptr;
  // A served database opens through its server and logs in there first.
  if (Err e = qbtool_open_database(o.words[0].c_str(), false, false, &h)) return qbtool_fail(e);
  TableDesc* t = qbtool_find_table(h->catalogue, o.words[1].c_str());
  Err e;
  ExportCounts counts;
  // Writing records out is saving them, a right of its own; the fields
  // hidden from the user are left out of the file.
  if (!(cat_rights(h->catalogue) & (kPwFull | kPwSaveGraph))) {
    e = err_make(1, "BadMrg1");
  } else if (!t) {
    err_line("qbtool: no table '" + o.words[1] + "' in " + o.words[0]);
    e = Err::status(1);
  } else if (!o.layout.empty()) {
    // The layouts are read with the rest of the catalogue on demand.
    e = dbfile_ensure_loaded(h, false);
    LayoutEntry* layout = e ? nullptr : cat_find_layout_by_name(h->catalogue, o.layout.c_str(), 0);
    if (e) {
    } else if (!layout) {
      err_line("qbtool: no layout '" + o.layout + "' in " + o.words[0]);
      e = Err::status(1);
    } else {
      e = export_table_by_layout(t, layout, o.words[2].c_str(), type, &counts);
    }
  } else {
    e = export_table_to_text_file(t, o.words[2].c_str(), type, &counts);
  }
  e = dbfile_close(h, e);
  if (e.is_error()) return qbtool_fail(e);
  if (e) return 1;
  std::printf("%d records\n", counts.records);
  return 0;
}

int cmd_merge(int argc, const char* const* argv) {
  Options o;
  if (!parse_options(argc, argv, &o) || o.words.size() != 3 || o.json || o.subfile >= 0 || !o.layout.empty())
    return 2;
  if (!(o.merge_options & kMapMatchKey)) o.merge_options |= kMapAddIfNotFound;
  const int32_t type = type_of(o.words[0], o.type);
  DatabaseHandle* from = nullptr;
  DatabaseHandle* to = nullptr;
  if (Err e = dbfile_open_ex(&from, o.words[0].c_str(), kKindAny, type, true, !served_name(o.words[0].c_str())))
    return qbtool_fail(e);
  // Both files as a person opens them: each with passwords asks for one.
  Err e = dbfile_ensure_loaded(from, false);
  if (!e && !(cat_rights(from->catalogue) & (kPwFull | kPwSaveGraph))) e = err_make(1, "BadMrg1");
  if (!e) e = qbtool_open_database(o.words[1].c_str(), true, false, &to);
  if (!e && (o.merge_options & kMapAddIfNotFound) && !(cat_rights(to->catalogue) & (kPwFull | kPwAdd)))
    e = dbfile_close(to, err_make(1, "BadMrg2"));
  if (e) return qbtool_fail(dbfile_close(from, e));
  TableDesc* source = cat_next_real_table(from->catalogue, nullptr);
  TableDesc* destination = qbtool_find_table(to->catalogue, o.words[2].c_str());
  MergeOutcome outcome;
  if (!source) {
    err_line("qbtool: no table in " + o.words[0]);
    e = Err::status(1);
  } else if (!destination) {
    err_line("qbtool: no table '" + o.words[2] + "' in " + o.words[1]);
    e = Err::status(1);
  } else {
    // All or nothing: the merge runs in one update bracket.
    blockfile_begin_update();
    e = blockfile_end_update(merge_tables_ex(source, destination, o.merge_flags, o.merge_options, &outcome));
  }
  e = dbfile_close(to, dbfile_flush(to, e));
  e = dbfile_close(from, e);
  if (e.is_error()) return qbtool_fail(e);
  if (e) return 1;
  std::printf("%d read, %d added, %d updated\n", outcome.read, outcome.added, outcome.updated);
  return 0;
}
