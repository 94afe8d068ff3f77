// File values of the interpreter (FileData, FileLink, FileName: 26-28) and
// the text files that scripts read (FileData of a text or CSV file, the
// output file of a command).
//
// Names are relative to the folder of the database the code belongs to.
// A text file is decoded as imports are: UTF-8 when it is valid UTF-8,
// else Latin-1 as it stands; its CRs go.
#include <cstring>
#include <string>

#include "host/files/file_ops.h"
#include "host/files/filetype.h"
#include "host/text/line_ends.h"
#include "host/text/utf8.h"
#include "language/compiler/expr_compile.h"
#include "language/vm/vm_files.h"
#include "language/vm/vm_library.h"
#include "language/vm/vm_workspace.h"

namespace {

constexpr uint32_t kLinkType = 0x42F86;
enum : uint32_t { kFileData = 26, kFileLink, kFileName };

const DatabaseCatalogue* block_database(const VmRun& run) {
  return run.block->database ? run.block->database : run.root->database;
}

Err expand(const VmRun& run, const ScriptValue& name, char path[kPathSize]) {
  char text[kPathSize];
  vm_text_cstr(name, text, sizeof text);
  return file_name_canonical(block_database(run), text, path);
}

// The slot becomes a value of the type and file type over a copy of the
// bytes in the workspace (on a word unless it is Text: pictures are read by
// words).
Err file_result(VmRun& run, ScriptValue* slot, FieldType type, uint32_t file_type, const std::string& bytes) {
  uint32_t at = 0;
  QB_TRY(vm_workspace_reserve(run.root, bytes.size(), type != kTypeText, &at));
  if (!bytes.empty()) std::memcpy(run.root->workspace.bytes() + at, bytes.data(), bytes.size());
  vm_workspace_commit(run.root, at, static_cast<uint32_t>(bytes.size()));
  ScriptValue result;
  result.type = type;
  result.collation = 0;
  value_init_text(&result.value);
  value_borrow_bytes(&result.value, &run.root->workspace, at, static_cast<int32_t>(bytes.size()), file_type);
  return vm_replace(slot, &result);
}

Err file_data(VmRun& run, ScriptValue* v) {
  if (vm_value_is_null(*v)) {
    QB_TRY(vm_slot_release(v, Err()));
    vm_value_set_null(v, kTypeFile);
    return {};
  }
  char path[kPathSize];
  QB_TRY(expand(run, *v, path));
  int file_type = 0;
  std::string bytes;
  bool found = false;
  QB_TRY(vm_read_file(path, &found, &file_type, &bytes));
  if (!found) {
    QB_TRY(vm_slot_release(v, Err()));
    vm_value_set_null(v, kTypeFile);
    return {};
  }
  if (file_type == kFileTypeText || file_type == kFileTypeCsv) bytes = vm_decode_text(bytes, false);
  return file_result(run, v, kTypeFile, static_cast<uint32_t>(file_type), bytes);
}

Err file_link(VmRun& run, ScriptValue* v) {
  if (vm_value_is_null(*v)) {
    QB_TRY(vm_slot_release(v, Err()));
    vm_value_set_null(v, kTypeFile);
    return {};
  }
  char path[kPathSize];
  QB_TRY(expand(run, *v, path));
  return file_result(run, v, kTypeFile, kLinkType, path);
}

Err file_name(VmRun& run, ScriptValue* v) {
  if (!vm_is_text(*v) || v->value.text.content_type != kLinkType || vm_value_is_null(*v)) {
    QB_TRY(vm_slot_release(v, Err()));
    vm_value_set_null(v, kTypeText);
    return {};
  }
  char stored[kPathSize], name[kPathSize];
  vm_text_cstr(*v, stored, sizeof stored);
  QB_TRY(file_name_relative(block_database(run), stored, name));
  return file_result(run, v, kTypeText, kFileTypeText, name);
}

}  // namespace

Err vm_read_file(const char* path, bool* found_out, int* file_type_out, std::string* bytes_out) {
  CatInfo info;
  *found_out = false;
  QB_TRY(windfile_catinfo(path, &info));
  if (info.object_type != kObjectFile) return {};
  std::string bytes(info.length, '\0');
  if (info.length) QB_TRY(windfile_load(path, bytes.data(), info.length));
  *found_out = true;
  *file_type_out = file_type_of(path);
  *bytes_out = std::move(bytes);
  return {};
}

std::string vm_decode_text(const std::string& bytes, bool controls_to_spaces) {
  std::string text;
  if (!utf8_is_valid(bytes) || utf8_to_latin1(bytes, &text)) text = bytes;
  text.resize(static_cast<size_t>(text_strip_cr(text.data(), static_cast<long>(text.size()))));
  if (controls_to_spaces)
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 32 && c != '\n') c = ' ';
  return text;
}

Err vm_file_function(VmRun& run, uint32_t number) {
  ScriptValue* v = nullptr;
  QB_TRY(vm_call_operands(run, {number == kFileName ? kMaskTextForm : kMaskText}, &v));
  switch (number) {
    case kFileData: return file_data(run, v);
    case kFileLink: return file_link(run, v);
    default: return file_name(run, v);
  }
}
