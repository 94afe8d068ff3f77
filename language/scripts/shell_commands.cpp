/*
 * Splits a command line into program and parameters, starts it through the program runner, and
 * turns a nonzero errno code into an error that carries the command text.
 */
#include "language/scripts/shell_commands.h"

#include <errno.h>

#include <cstring>

#include "host/text/utf8.h"
#include "platform/program_runner.h"

namespace {

Err command_error(const std::string& command, int code) {
  return err_make(1, "ErCmd", command.c_str(), std::strerror(code));
}

}  // namespace

// The flag any marks a word as begun even with no characters, so a quoted empty parameter
// survives: "my app" -x "" gives the program my app and the parameters -x and an empty text. An
// unclosed quote runs to the end of the line.
void shell_split_command(const std::string& command, std::string* program, std::vector<std::string>* parameters) {
  program->clear();
  parameters->clear();
  std::string word;
  bool quoted = false, any = false, first = true;
  auto finish = [&] {
    if (!any) return;
    if (first) *program = word;
    else parameters->push_back(word);
    first = false;
    word.clear();
    any = false;
  };
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      finish();
    } else {
      word += c;
      any = true;
    }
  }
  finish();
}

Err os_shell_run(const std::string& command, const std::string& folder, int, bool wait,
                 const std::function<Err()>& poll) {
  std::string program;
  std::vector<std::string> parameters;
  shell_split_command(command, &program, &parameters);
  if (program.empty()) return command_error(command, ENOENT);
  ProgramStart start;
  start.program = latin1_to_utf8(program);
  for (const std::string& p : parameters) start.arguments.push_back(latin1_to_utf8(p));
  start.folder = latin1_to_utf8(folder);
  start.wait = wait;
  Err stopped;
  int code = program_runner().run(start, [&] {
    if (poll) stopped = poll();
    // True asks the runner to stop; the error itself is kept in stopped and outranks the runner's
    // code.
    return static_cast<bool>(stopped);
  });
  if (stopped) return stopped;
  // A name that is no program: what the desktop opens it with.
  if (code == ENOENT || code == EACCES) code = program_runner().open_document(start.program, start.folder);
  // After the fallback the code is that of open_document, so its reason is the one reported.
  return code ? command_error(command, code) : Err();
}

Err document_launch(const std::string& path, const std::string& folder) {
  const int code = program_runner().open_document(latin1_to_utf8(path), latin1_to_utf8(folder));
  return code ? command_error(path, code) : Err();
}
