// quillbase: the program.  `quillbase [FILE]` opens the file; with no file
// the start-up dialogue offers a new or an existing database.  --help and
// --version are answered on standard output before any window opens, so
// that they need no display.
#include <cstdio>
#include <cstring>

#include "quillbase_version.h"
#include "shell/app/app_start_up.h"
#include "shell/app/application.h"

using namespace qb::shell;

namespace {

const char kHelp[] =
    "Usage: quillbase [--print] [FILE...]\n"
    "\n"
    "Quillbase, a desktop relational database.  Opens each FILE in a window of\n"
    "its own: a database (.qb1), a database template (.qbt), a graph (.gr1), or\n"
    "a CSV or text file, whose records it reads as a table.  Without a FILE it\n"
    "offers a new database, an example one or an existing one.\n"
    "\n"
    "Options:\n"
    "  --print     print the records of each FILE on the printer once it is open\n"
    "  --help      show this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "The settings are kept in $XDG_CONFIG_HOME/Quillbase/Quillbase.ini\n"
    "(~/.config/Quillbase/Quillbase.ini without it).\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("quillbase (Quillbase) %s\n", QB_VERSION_TEXT);
      return 0;
    }
    // A mistyped option is told on the terminal it was typed at, before
    // any window opens.
    if (argv[i][0] == '-' && argv[i][1] == '-' && std::strcmp(argv[i], "--print") != 0) {
      std::fprintf(stderr, "quillbase: unknown option '%s'\nTry 'quillbase --help'.\n", argv[i]);
      return 2;
    }
  }
  if (!app_start_program(argc, argv)) return 1;
  return app_run();
}
