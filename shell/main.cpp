// quillbase: the program.  `quillbase [FILE]` opens the file; with no file
// the start-up dialogue offers a new or an existing database.
#include "shell/app_start_up.h"
#include "shell/application.h"

int main(int argc, char** argv) {
  if (!app_start_program(argc, argv)) return 1;
  return app_run();
}
