// What every command-line tool of the project says about itself, and how:
//
//   TOOL --help, TOOL -h, TOOL help      the listing: one line per command
//                                        with a short description (stdout,
//                                        exit 0)
//   TOOL help COMMAND, TOOL COMMAND --help
//                                        the command's arguments and what it
//                                        does (stdout, exit 0)
//   TOOL --version                       "TOOL (Quillbase) VERSION" (exit 0)
//   TOOL                                 the listing on standard error,
//                                        exit 2
//   a command unknown, or called with the wrong arguments
//                                        one line saying so and the way to
//                                        the help, on standard error, exit 2
//
// Standard output carries only what was asked for, so that scripts can
// read it; every complaint goes to standard error.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quillbase_version.h"

struct ToolCommand {
  const char* name;       // "records"
  const char* arguments;  // "FILE TABLE": as the listing shows them
  const char* summary;    // what it does, in a few words
  const char* details;    // the whole story, lines of at most 76 columns
};

struct ToolDescription {
  const char* name;     // "qbtool"
  const char* purpose;  // one line: what the tool is for
  std::vector<ToolCommand> commands;
  const char* epilogue = nullptr;  // notes after the listing, or null
};

inline const ToolCommand* tool_find_command(const ToolDescription& tool, const std::string& name) {
  for (const ToolCommand& c : tool.commands)
    if (name == c.name) return &c;
  return nullptr;
}

inline void tool_print_listing(const ToolDescription& tool, std::FILE* out) {
  std::fprintf(out, "%s: %s\n\nUsage: %s COMMAND [ARGUMENTS]\n\nCommands:\n", tool.name, tool.purpose, tool.name);
  for (const ToolCommand& c : tool.commands) {
    std::string call = std::string(c.name) + (*c.arguments ? " " : "") + c.arguments;
    // A long call keeps its description on the same line, further right.
    if (call.size() < 30) call.resize(30, ' ');
    std::fprintf(out, "  %s  %s\n", call.c_str(), c.summary);
  }
  std::fprintf(out, "\n'%s help COMMAND' (or '%s COMMAND --help') describes a command;\n"
               "'%s --version' prints the version.\n", tool.name, tool.name, tool.name);
  if (tool.epilogue) std::fprintf(out, "\n%s", tool.epilogue);
}

inline void tool_print_command(const ToolDescription& tool, const ToolCommand& c, std::FILE* out) {
  std::fprintf(out, "Usage: %s %s%s%s\n\n%s\n\n%s", tool.name, c.name, *c.arguments ? " " : "", c.arguments,
               c.summary, c.details);
}

// "TOOL: MESSAGE" and the way to the help, on standard error; exit status 2.
inline int tool_usage_error(const ToolDescription& tool, const std::string& message, const char* command = nullptr) {
  std::fprintf(stderr, "%s: %s\n", tool.name, message.c_str());
  if (const ToolCommand* c = command ? tool_find_command(tool, command) : nullptr)
    std::fprintf(stderr, "Usage: %s %s %s\nTry '%s help %s'.\n", tool.name, c->name, c->arguments, tool.name,
                 c->name);
  else
    std::fprintf(stderr, "Try '%s --help'.\n", tool.name);
  return 2;
}

// A call with the wrong arguments for COMMAND.
inline int tool_wrong_arguments(const ToolDescription& tool, const char* command) {
  return tool_usage_error(tool, std::string("wrong arguments for '") + command + "'", command);
}

// Answers the questions every tool answers (see the top of this file):
// the exit status, or -1 when the call is none of them and the tool goes
// on with it.  An unknown command is answered here too.
inline int tool_answer(const ToolDescription& tool, int argc, const char* const* argv) {
  const auto is_help = [](const char* a) { return !std::strcmp(a, "--help") || !std::strcmp(a, "-h"); };
  if (argc < 2) {
    tool_print_listing(tool, stderr);
    return 2;
  }
  const char* first = argv[1];
  if (!std::strcmp(first, "--version")) {
    std::printf("%s (Quillbase) %s\n", tool.name, QB_VERSION_TEXT);
    return 0;
  }
  if (is_help(first) || !std::strcmp(first, "help")) {
    if (argc == 2 || is_help(first)) {
      tool_print_listing(tool, stdout);
      return 0;
    }
    const ToolCommand* c = tool_find_command(tool, argv[2]);
    if (!c) return tool_usage_error(tool, std::string("no command '") + argv[2] + "'");
    tool_print_command(tool, *c, stdout);
    return 0;
  }
  const ToolCommand* c = tool_find_command(tool, first);
  if (!c) {
    if (first[0] == '-') return tool_usage_error(tool, std::string("unknown option '") + first + "'");
    return tool_usage_error(tool, std::string("no command '") + first + "'");
  }
  if (argc >= 3 && is_help(argv[2])) {
    tool_print_command(tool, *c, stdout);
    return 0;
  }
  return -1;
}
