// qbtool: the developers' window into a database file.
//
//   qbtool new FILE     creates an empty database file as the system does
//   qbtool info FILE    prints the header as "key value" lines, then one
//                       line per table slot that is not empty
//   qbtool check FILE   checks the header, the slot-index chain, the free
//                       chain and every table's tree (block layouts, key
//                       order where the table's keys are known, running
//                       counts, leaf chain, record counts, every entry
//                       readable and expandable, no block in two places),
//                       then reads every row of the catalogue tables 0-2,
//                       loads the catalogue (layout directory too): every
//                       table of it has its slot, its tree's keys are in the
//                       order of its key fields, and every stored record
//                       unpacks under its field list (records_command.cpp);
//                       prints "ok" (exit 0), or the system's error text or
//                       the first fault with its table and block (exit 1)
//                       A file whose journal shows an unfinished change
//                       prints "the database needs recovery; open it for
//                       writing" (exit 1): `qbtool recover FILE` rolls it
//                       back (recover_command.cpp)
//   qbtool recover FILE rolls back an unfinished change (recover_command.cpp)
//   qbtool compact FILE copies every table into a fresh file without unused
//                       blocks, which replaces the file when smaller
//                       (compact_command.cpp)
//   qbtool dump FILE TABLE
//                       prints each entry of a table in key order, one line
//                       each: record number, key bytes and record bytes in
//                       hex (after expansion; "-" for none)
//   qbtool catalogue FILE  prints the catalogue of a block of catalogue
//                       chunks (catalogue_command.cpp)
//   qbtool tables FILE  loads the database's catalogue and prints one line
//                       per table: number, name, record count, then each
//                       field's name, type code and flags, tab-separated
//                       (tables_command.cpp)
//   qbtool passwords FILE
//                       asks for a full-access password (no echo) and prints
//                       the groups, users, ids and rights; never a password
//                       (passwords_command.cpp)
//   qbtool records FILE TABLE
//                       prints a header line of the table's field names,
//                       then each record in key order, its values as
//                       display text, tab-separated, nulls empty (TABLE is
//                       the table's name or number; records_command.cpp)
//   qbtool compile FILE TABLE FORMULA
//                       compiles a formula against a table and prints its
//                       result type, its instructions and its listing
//                       (compile_command.cpp)
//   qbtool eval [FILE TABLE] EXPRESSION
//                       works out an expression and prints its value as
//                       display text: once without a table, else once for
//                       each record of the table in key order, one line
//                       each (eval_command.cpp)
//   qbtool sql [--syntax 2|3] [--tree] [--plan] [--sql 2|3] FILE STATEMENT
//                       compiles an SQL statement and prints its tree, its
//                       plan or its text, or runs it (sql_command.cpp)
//   qbtool text FILE [--type HEX] [--subfile N] [--json]
//                       opens a text or foreign file as the program does
//                       and prints its fields and records
//   qbtool import SRC DB [--type HEX] [--subfile N]
//                       makes a new database holding the records of SRC
//   qbtool export DB TABLE OUT [--type dfe|fff|c28] [--layout NAME]
//                       writes a table's records as CSV, tab-separated
//                       text or graph data (transfer_commands.cpp)
//   qbtool batch FILE   runs the commands of FILE, one a line, in one
//                       process, each output ended by a line of its own
//                       (run_qbtool_batch below)
//
// Numbers are printed in decimal.  Arguments are read, and stored names,
// values and error texts printed, as UTF-8 (qbtool_text.h).  Other tools
// and CI read these outputs: keep them stable.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "language/language_services.h"
#include "layouts/catalogue_hooks.h"
#include "render/script_pictures.h"
#include "recordsets/query_cursor.h"
#include "sql/query_compile.h"
#include "storage/db_tree_file.h"
#include "storage/key_ref.h"
#include "storage/open_files.h"
#include "storage/storage_start.h"
#include "storage/system_tables.h"
#include "storage/tree_check.h"
#include "tools/qbtool/qbtool_text.h"
#include "transfer/transfer_start.h"

// The first table of the catalogue without its slot, as a line (empty when
// there is none); a catalogue that does not load is *error
// (tables_command.cpp).
std::string check_catalogue(const char* path, Err* error);
// The first row of the catalogue tables 0 to 2 that does not unpack, as a
// line (empty when there is none) (records_command.cpp).
std::string check_catalogue_rows(const char* path, Err* error);
// The first user table whose keys are out of the order of its key fields,
// or the first stored record that does not unpack under its table's field
// list, as a line (empty when there is none) (records_command.cpp).
std::string check_records(const char* path, Err* error);

namespace {

int usage() {
  std::fprintf(stderr, "usage: qbtool new FILE | info FILE | check FILE | recover FILE | compact FILE | dump FILE TABLE | catalogue FILE | "
               "tables FILE | passwords FILE | records FILE TABLE | compile FILE TABLE FORMULA | eval [FILE TABLE] EXPRESSION | "
               "sql [OPTIONS] FILE STATEMENT | text FILE [--type HEX] [--subfile N] [--json] | "
               "import SRC DB [--type HEX] [--subfile N] | export DB TABLE OUT [--type dfe|fff|c28] [--layout NAME] | "
               "merge SRC DB TABLE [--type HEX] [--keep-ids] [--match-key] [--add] | batch FILE\n");
  return 2;
}

int cmd_new(const char* path) {
  FsStat st;
  if (!host_files()->stat(path, &st)) {
    err_line(std::string("qbtool: ") + path + " already exists");
    return 1;
  }
  DatabaseFile* f = nullptr;
  if (Err e = blockfile_open(&f, path, kKindDatabase, kKindDatabase, false, true)) return qbtool_fail(e);
  Err e = blockfile_flush(f, Err());
  e = blockfile_release(f, e);
  return e ? qbtool_fail(e) : 0;
}

// Any file is read as a database, whatever its name says, and never
// written.
// (The file type of a database is its kind, &C27.)
Err open_database(const char* path, DatabaseFile** f) {
  return blockfile_open(f, path, kKindAny, kKindDatabase, true, true);
}

void print_slot(uint32_t n, const TableSlot& s) {
  if (s.is_empty()) return;
  std::printf("slot %u root %u depth %u first %u last %u flags %u records %u surrogate %u\n", n, s.root,
              s.depth, s.first_leaf, s.last_leaf, s.flags, s.record_count, s.surrogate);
}

int cmd_info(const char* path) {
  DatabaseFile* f = nullptr;
  if (Err e = open_database(path, &f)) return qbtool_fail(e);
  const StDBHeader& h = f->header;
  std::printf("magic StDB\n");
  std::printf("version %u\n", h.version);
  std::printf("writer_version %u\n", h.writer_version);
  std::printf("base_version %u\n", blockfile_base_version(h.version));
  std::printf("scrambled %d\n", blockfile_is_scrambled(h.version) ? 1 : 0);
  std::printf("free_chain %u\n", h.free_chain);
  std::printf("end %u\n", h.end);
  std::printf("block_size %u\n", h.block_size);
  std::printf("leaf_reserve %u\n", h.leaf_reserve);
  std::printf("interior_cache %u\n", h.interior_cache);
  std::printf("leaf_cache %u\n", h.leaf_cache);
  std::printf("slot_count %u\n", h.slot_count);
  std::printf("first_index_block %u\n", h.first_index_block);
  for (uint32_t n = 0; n < kStdbHeaderSlots; ++n) print_slot(n, h.slots[n]);
  uint32_t n = kStdbHeaderSlots;
  for (const auto& ib : f->index_blocks)
    for (const TableSlot& s : ib->slots) print_slot(n++, s);
  Err e = blockfile_release(f, Err());
  return e ? qbtool_fail(e) : 0;
}

// Blocks that are not the trees': slot-index blocks and the free chain
// (already checked whole by the block file).
std::vector<bool> blocks_outside_trees(DatabaseFile* f) {
  const StDBHeader& h = f->header;
  std::vector<bool> taken(stdb_block_count(h), false);
  for (const auto& ib : f->index_blocks) taken[(ib->offset - kStdbHeaderBytes) / h.block_size] = true;
  std::vector<uint8_t> block(h.block_size);
  for (uint32_t offset = h.free_chain; offset != 0 && stdb_is_block_offset(h, offset);
       offset = stdb_free_block_next(block.data())) {
    const uint32_t number = (offset - kStdbHeaderBytes) / h.block_size;
    if (taken[number] || blockfile_read_block(f, offset, block.data(), h.block_size)) break;
    taken[number] = true;
  }
  return taken;
}

// The first fault of any table's tree, as a line; empty when all are sound.
std::string check_trees(DatabaseFile* f, Err* error) {
  TreeFile* tree;
  if ((*error = tree_file_of(f, &tree))) return "";
  std::vector<bool> used = blocks_outside_trees(f);
  SystemTables system_tables;
  for (uint32_t table = 0; table < f->header.slot_count; ++table) {
    const TableSlot* slot;
    if ((*error = blockfile_slot(f, table, &slot))) return "";
    if (slot->root == kNoBlock && slot->record_count == 0 && slot->first_leaf == kNoBlock) continue;
    // Keys of the built-in tables compare as the codec orders them; other
    // tables' key fields are the catalogue's, unknown here.
    KeyCompareFn compare = nullptr;
    const void* context = nullptr;
    TableDesc* desc = nullptr;
    if (system_table_is_builtin(static_cast<int32_t>(table)) &&
        !system_tables.table(static_cast<int32_t>(table), f->header.version, nullptr, &desc) && desc) {
      const KeyRef k = key_ref_for_table(desc, nullptr, 0, 0);
      compare = k.compare;
      context = k.context;
    }
    TreeCheckResult r;
    Err e = tree_check(tree, table, compare, context, &r);
    char line[512];
    if (e) {
      if (r.fault.empty()) {
        *error = e;
        return "";
      }
      if (r.fault_block == 0xFFFF)
        std::snprintf(line, sizeof line, "table %u: %s (%s)", table, r.fault.c_str(), e.text());
      else
        std::snprintf(line, sizeof line, "table %u block %u: %s (%s)", table, r.fault_block, r.fault.c_str(),
                      e.text());
      return line;
    }
    for (uint32_t n = 0; n < r.blocks.size(); ++n) {
      if (!r.blocks[n]) continue;
      if (used[n]) {
        std::snprintf(line, sizeof line, "table %u block %u: block used elsewhere", table, n);
        return line;
      }
      used[n] = true;
    }
  }
  return "";
}

int cmd_check(const char* path) {
  DatabaseFile* f = nullptr;
  Err e = open_database(path, &f);
  uint32_t free_blocks = 0;
  if (!e) e = blockfile_check_free_chain(f, &free_blocks);
  std::string fault;
  if (!e) fault = check_trees(f, &e);
  if (f) e = blockfile_release(f, e);
  if (!e && fault.empty()) fault = check_catalogue_rows(path, &e);
  if (!e && fault.empty()) fault = check_catalogue(path, &e);
  if (!e && fault.empty()) fault = check_records(path, &e);
  if (e) {
    out_line(e.text());
    if (std::strcmp(e.text(), journal_needs_recovery_error().text()) == 0)
      err_line(std::string("qbtool: 'qbtool recover ") + path + "' rolls the unfinished change back");
    return 1;
  }
  if (!fault.empty()) {
    out_line(fault);
    return 1;
  }
  out_line("ok");
  return 0;
}

std::string hex(const uint8_t* p, uint32_t n) {
  if (n == 0) return "-";
  std::string s;
  char two[3];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02X", p[i]);
    s += two;
  }
  return s;
}

int cmd_dump(const char* path, const char* table_text) {
  char* end = nullptr;
  const unsigned long table = std::strtoul(table_text, &end, 10);
  if (!*table_text || *end || table > 0xFFFF) return usage();
  DatabaseFile* f = nullptr;
  if (Err e = open_database(path, &f)) return qbtool_fail(e);
  TreeFile* tree = nullptr;
  Err e = tree_file_of(f, &tree);
  if (!e && table >= f->header.slot_count) e = err_make(1, "ErBadRec");
  if (!e)
    e = tree_for_each_entry(tree, static_cast<uint32_t>(table), [](uint32_t record, const ByteBuffer& b) {
      const uint8_t* p = buffer_bytes(&b);
      std::printf("%u %s %s\n", record, hex(p, b.key_length).c_str(),
                  hex(p + b.key_length, b.length - b.key_length).c_str());
      return Err();
    });
  e = blockfile_release(f, e);
  return e ? qbtool_fail(e) : 0;
}

}  // namespace

int cmd_catalogue(const char* path);
int cmd_tables(const char* path);
int cmd_passwords(const char* path);
// Every command that opens a database with passwords asks on the terminal.
void qbtool_install_password_prompt();
int cmd_records(const char* path, const char* table);
int cmd_compile(const char* path, const char* table, const char* formula);
int cmd_recover(const char* path);
int cmd_compact(const char* path);
int cmd_eval(const char* path, const char* table, const char* expression);
int cmd_sql(int argc, const char* const* argv);
int cmd_text(int argc, const char* const* argv);
int cmd_import(int argc, const char* const* argv);
int cmd_export(int argc, const char* const* argv);
int cmd_merge(int argc, const char* const* argv);

namespace {

// Runs one command; args[0] is the program's name, the rest Latin-1.
int run_qbtool_command(const std::vector<std::string>& args) {
  const int argc = static_cast<int>(args.size());
  const auto arg = [&](int i) { return args[static_cast<size_t>(i)].c_str(); };
  if (argc == 4 && args[1] == "dump") return cmd_dump(arg(2), arg(3));
  if (argc == 4 && args[1] == "records") return cmd_records(arg(2), arg(3));
  if (argc == 5 && args[1] == "compile") return cmd_compile(arg(2), arg(3), arg(4));
  if (argc == 5 && args[1] == "eval") return cmd_eval(arg(2), arg(3), arg(4));
  if (argc == 3 && args[1] == "eval") return cmd_eval(nullptr, nullptr, arg(2));
  if (argc >= 4 && args[1] == "sql") {
    std::vector<const char*> rest;
    for (int i = 2; i < argc; ++i) rest.push_back(arg(i));
    return cmd_sql(argc - 2, rest.data());
  }
  for (const char* name : {"text", "import", "export", "merge"}) {
    if (argc < 3 || args[1] != name) continue;
    std::vector<const char*> rest;
    for (int i = 2; i < argc; ++i) rest.push_back(arg(i));
    const int n = argc - 2;
    const int status = args[1] == "text" ? cmd_text(n, rest.data())
                       : args[1] == "import" ? cmd_import(n, rest.data())
                       : args[1] == "merge"  ? cmd_merge(n, rest.data())
                                             : cmd_export(n, rest.data());
    return status == 2 ? usage() : status;
  }
  if (argc != 3) return usage();
  const std::string& command = args[1];
  if (command == "new") return cmd_new(arg(2));
  if (command == "info") return cmd_info(arg(2));
  if (command == "check") return cmd_check(arg(2));
  if (command == "recover") return cmd_recover(arg(2));
  if (command == "compact") return cmd_compact(arg(2));
  if (command == "catalogue") return cmd_catalogue(arg(2));
  if (command == "tables") return cmd_tables(arg(2));
  if (command == "passwords") return cmd_passwords(arg(2));
  return usage();
}

// qbtool batch FILE: each line of FILE (UTF-8) is one command's arguments,
// separated by tabs; empty lines are skipped.  The commands run one after
// another in this process, which saves a program start per command.  After
// each command a line of the byte 0x1E and the command's exit status ends
// its output, on standard output and on standard error alike, so that a
// reader can split both into the commands' own outputs.  Exits 0 when every
// command did, 1 when one failed or FILE cannot be read.
int run_qbtool_batch(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (!in) {
    err_line(std::string("qbtool: cannot read ") + path);
    return 1;
  }
  int worst = 0;
  std::string line;
  const auto run_line = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return;
    std::vector<std::string> args{"qbtool"};
    int status = 0;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      args.emplace_back();
      if (!argument_latin1(line.substr(start, tab - start).c_str(), &args.back())) status = 1;
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // A batch inside a batch would only read the same kind of file again.
    if (status == 0) status = args[1] == "batch" ? usage() : run_qbtool_command(args);
    if (status > worst) worst = status;
    std::fflush(stdout);
    std::printf("\x1e%d\n", status);
    std::fflush(stdout);
    std::fprintf(stderr, "\x1e%d\n", status);
    line.clear();
  };
  for (int ch; (ch = std::fgetc(in)) != EOF;) {
    if (ch == '\n') run_line();
    else line += static_cast<char>(ch);
  }
  run_line();
  const bool read_fault = std::ferror(in) != 0;
  std::fclose(in);
  if (read_fault) {
    err_line(std::string("qbtool: cannot read ") + path);
    return 1;
  }
  return worst == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A command-line tool draws only into images (text measured for layouts):
  // it needs no display, so it builds and runs on machines without one.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The hooks of the layers above the engine, once, before anything opens.
  storage_install_hooks();
  language_install_services();
  layouts_install_catalogue_hooks();
  sql_install_services();  // symbol lists are read, and so checked; queries compile
  recordsets_install_hooks();  // cursors over queries read their rows
  render_install_script_pictures();
  transfer_install_drivers();  // text and foreign files open through their drivers
  qbtool_install_password_prompt();  // a database with passwords asks for one, without echo
  // The engine works in Latin-1; the command line is UTF-8.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.emplace_back();
    if (!argument_latin1(argv[i], &args.back())) return 1;
  }
  if (argc == 3 && args[1] == "batch") return run_qbtool_batch(argv[2]);
  return run_qbtool_command(args);
}
