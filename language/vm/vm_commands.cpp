// Commands of scripts: Oscli (143) and Oscli in an expression (142, which
// waits for the program and reads its output file), and the Play
// statement.  Commands run in the folder of the database's file, through
// language/shell_commands.h.
//
// A command is run only from a script: formulas, checks and searches have
// no context, so that showing the records of someone else's database never
// runs its commands ("NoContext").  A command longer than 255 bytes is
// refused whole ("ErBuffOv") rather than cut, which would run something
// else.
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "host/files/file_ops.h"
#include "language/compiler/expr_compile.h"
#include "language/scripts/script_host.h"
#include "language/scripts/shell_commands.h"
#include "language/vm/vm_files.h"
#include "language/vm/vm_library.h"
#include "storage/remote/request_link.h"

namespace {

constexpr size_t kMaxCommand = 255;
// The folder of the database's file: its path up to the last separator.
std::string database_folder(const DatabaseCatalogue* database) {
  const std::string path = cat_root_database_name(database);
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string text_of(const ScriptValue& v) {
  if (!vm_is_text(v) || v.value.text.length <= 0) return {};
  return std::string(v.value.text.bytes(), static_cast<size_t>(v.value.text.length));
}

Err poll_escape() {
  return request_escape_poll(script_host().busy_percent ? script_host().busy_percent() : 0);
}

// 142's output file, read as text: CRs removed, other control characters
// but LF made spaces.  No name, or no file there: an empty text.
Err read_output(const DatabaseCatalogue* database, const std::string& name, std::string* text) {
  text->clear();
  if (name.empty()) return {};
  char path[kPathSize];
  QB_TRY(file_name_canonical(database, name.substr(0, kPathSize - 1).c_str(), path));
  bool found = false;
  int file_type = 0;
  std::string bytes;
  QB_TRY(vm_read_file(path, &found, &file_type, &bytes));
  if (found) *text = vm_decode_text(bytes, true);
  return {};
}

}  // namespace

Err vm_command_function(VmRun& run, uint32_t number) {
  const bool expression = number == 142;
  if (!run.context) return err_make(1, "NoContext");
  DatabaseCatalogue* database = nullptr;
  QB_TRY(vm_current_database(run, &database));
  ScriptValue* v = nullptr;
  if (expression) QB_TRY(vm_call_operands(run, {kMaskText, kMaskText, kMaskNumber}, &v));
  else QB_TRY(vm_call_operands(run, {kMaskText, kMaskNumber}, &v));
  const std::string command = text_of(v[0]);
  if (command.size() > kMaxCommand) return err_make(1, "ErBuffOv");
  const int32_t mode = vm_as_integer(v[expression ? 2 : 1]);
  QB_TRY(os_shell_run(command, database_folder(database), mode, expression, poll_escape));
  if (!expression) return vm_drop(run, 2);
  std::string output;
  QB_TRY(read_output(database, text_of(v[1]), &output));
  QB_TRY(vm_replace_text(run.root, v, output.data(), static_cast<uint32_t>(output.size())));
  return vm_drop(run, 2);
}

Err vm_play(VmRun& run) {
  ScriptValue* v = nullptr;
  QB_TRY(vm_call_operands(run, {kMaskText}, &v));
  if (vm_value_is_null(*v)) return vm_drop(run, 1);
  // Without a database the name is taken as it stands.
  DatabaseCatalogue* database = nullptr;
  vm_current_database(run, &database).ignore();
  const std::string name = text_of(*v).substr(0, kPathSize - 1);
  char path[kPathSize];
  QB_TRY(file_name_canonical(database, name.c_str(), path));
  CatInfo info;
  QB_TRY(windfile_catinfo(path, &info));
  if (info.object_type == kObjectNotFound) return err_make(1, "BadPlay", name.c_str());
  QB_TRY(document_launch(path, database_folder(database)));
  return vm_drop(run, 1);
}
