// Instruction class 27: the statements that act on the script's window
// (layouts, saving, menus) and SaveData and AppendData.  Every one of them
// needs the context's window ("NoContext" without one); the window, layout
// and menu operations are the layers' above, reached through script_host().
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "host/files/file_ops.h"
#include "host/text/utf8.h"
#include "host/files/windfile.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"
#include "language/scripts/script_host.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_library.h"
#include "language/vm/vm_run.h"
#include "language/vm/vm_workspace.h"
#include "storage/handles/database_handle.h"

namespace {

constexpr uint32_t kCsvType = 0xDFE;
// The text of a slot, cut to `limit` bytes.
std::string text_of(const ScriptValue& v, size_t limit) {
  char buffer[256];
  vm_text_cstr(v, buffer, limit + 1 < sizeof buffer ? limit + 1 : sizeof buffer);
  return buffer;
}

// A file name relative to the directory of the block's database.
Err expand_path(const VmRun& run, const ScriptValue& name, char out[kPathSize]) {
  const std::string text = text_of(name, 255);
  const DatabaseCatalogue* database = run.block->database ? run.block->database : run.root->database;
  return file_name_canonical(database, text.c_str(), out);
}

// The window operations of the layers above; without them nothing to do.
Err show_layout(DocumentWindow* window, int kind) {
  return script_host().show_layout ? script_host().show_layout(window, kind) : Err();
}

Err pop(VmRun& run, uint32_t count, Err pending) {
  while (count-- && run.top > 0) pending = run.pop(std::move(pending));
  return pending;
}

Err layout_statement(VmRun& run, DocumentWindow* window) {
  ScriptValue& name = run.top_slot(2);
  ScriptValue& layout = run.top_slot(1);
  // The language's answer to a record set as the layout is this refusal
  // ("ErNotImp"), as it is to its other forms that do nothing.
  if (layout.type == kTypeRecordSet) return err_make(1, "ErNotImp", "Layout ( , <recordset> )");
  DatabaseCatalogue* database = run.context->database;
  if (database && cat_is_remote(database)) {
    DatabaseLink* link = cat_primary_handle(database);
    if (script_host().layout_change_request)
      QB_TRY(script_host().layout_change_request(link ? dbhandle_from_link(link) : nullptr, database, 1));
  }
  const std::string first = text_of(name, 63), second = text_of(layout, 63);
  if (script_host().show_named_layout) QB_TRY(script_host().show_named_layout(window, first.c_str(), second.c_str()));
  run.context->layout_words[0] = run.context->layout_words[1] = 0;
  return pop(run, 2, Err());
}

// Line ends of a text as the mode asks: 1 as they are, 3 CR, any other
// (a null mode counts as 2) CR LF.
std::string convert_line_ends(const char* bytes, size_t length, int32_t mode) {
  if (mode == 1) return std::string(bytes, length);
  std::string out;
  out.reserve(length + length / 8);
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != '\n') {
      out += bytes[i];
    } else if (mode == 3) {
      out += '\r';
    } else {
      out += "\r\n";
    }
  }
  return out;
}

// SaveData (append false) and AppendData: file name, data, line-end mode.
Err save_data(VmRun& run, bool append) {
  ScriptValue& name = run.top_slot(3);
  ScriptValue& data = run.top_slot(2);
  ScriptValue& mode = run.top_slot(1);
  QB_TRY(vm_convert(run.root, &name, nullptr, type_bit(kTypeText)));
  QB_TRY(vm_convert(run.root, &data, nullptr, type_bit(kTypeText) | type_bit(kTypeGraphic) | type_bit(kTypeFile)));
  QB_TRY(vm_convert(run.root, &mode, nullptr, type_bit(kTypeInteger)));
  char path[kPathSize];
  QB_TRY(expand_path(run, name, path));
  QB_TRY(vm_resolve_link(run.root, &data));
  const uint32_t type = data.value.text.content_type;
  const char* bytes = data.value.text.length > 0 ? data.value.text.bytes() : "";
  const size_t length = static_cast<size_t>(data.value.text.length > 0 ? data.value.text.length : 0);
  std::string out;
  if (type == kContentText || type == kCsvType) {
    const int32_t m = mode.value.word == kIntNull ? 2 : mode.value.word;
    // Text leaves the program as UTF-8.
    out = latin1_to_utf8(convert_line_ends(bytes, length, m));
  } else {
    out.assign(bytes, length);
  }
  Err e;
  if (!append) {
    e = windfile_save_typed(path, static_cast<int>(type), out.data(), static_cast<uint32_t>(out.size()));
  } else {
    WindHandle handle = 0;
    e = windfile_open(kOpenUpdate | 0x0C, path, &handle);
    uint64_t size = 0;
    if (!e) e = windfile_size(handle, &size);
    if (!e) e = windfile_putbytesat(handle, out.data(), static_cast<uint32_t>(out.size()), size);
    e = windfile_close(&handle, e);
  }
  QB_TRY(e);
  return pop(run, 3, Err());
}

}  // namespace

Err vm_statement(VmRun& run, uint32_t operand) {
  if (operand < stmt::kLayout || operand > stmt::kBrowse) return {};
  DocumentWindow* window = run.context ? run.context->window : nullptr;
  if (!window) return err_make(1, "NoContext");
  const uint32_t needed = operand == stmt::kLayout || operand == stmt::kChooseMenu ? 2
                          : operand == stmt::kSaveData || operand == stmt::kAppendData ? 3
                          : operand == stmt::kSave || operand == stmt::kOpenMenu || operand == stmt::kPlay ? 1
                                                                                                         : 0;
  if (run.top < needed) return err_make(1, "ErVmStack");
  switch (operand) {
    case stmt::kLayout: return layout_statement(run, window);
    case stmt::kSave: {
      char path[kPathSize];
      QB_TRY(expand_path(run, run.top_slot(), path));
      if (script_host().save_database) QB_TRY(script_host().save_database(path, window, 1));
      return pop(run, 1, Err());
    }
    case stmt::kSaveData: return save_data(run, false);
    case stmt::kAppendData: return save_data(run, true);
    case stmt::kOpenMenu: {
      const std::string menu = text_of(run.top_slot(), 31);
      if (script_host().menu_open) QB_TRY(script_host().menu_open(window, menu.c_str()));
      return pop(run, 1, Err());
    }
    case stmt::kCloseMenu: return script_host().menu_close ? script_host().menu_close(window) : Err();
    case stmt::kChooseMenu: {
      const std::string menu = text_of(run.top_slot(2), 31), item = text_of(run.top_slot(1), 255);
      if (script_host().menu_choose) QB_TRY(script_host().menu_choose(window, menu.c_str(), item.c_str()));
      return pop(run, 2, Err());
    }
    case stmt::kPlay: return vm_play(run);
    case stmt::kSearch: return show_layout(window, 5);
    case stmt::kSort: return show_layout(window, 4);
    case stmt::kEditLayout: return show_layout(window, 0);
    case stmt::kBrowse: return show_layout(window, -1);
    default: return {};
  }
}
