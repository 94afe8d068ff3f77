// Any bytes as a Template file: the loader reports damage as an error and
// never reads or writes outside the file, the buffer or the workspace.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/template_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<char> memory(2048);
  static std::vector<uint8_t> buffer(1024);
  TemplateWorkspace ws;
  if (ws.attach(memory.data(), memory.size())) return 0;
  TemplateLoad load;
  load.buffer = buffer.data();
  load.buffer_size = buffer.size();
  load.workspace = &ws;
  // Every entry in turn, as the template store loads them.
  for (int i = 0; i < 64; ++i) {
    load.name[0] = '*';
    load.name[1] = '\0';
    if (template_load_from(data, size, &load) || load.position == 0) break;
  }
  size_t entry;
  template_entry_size(data, size, "query", &entry).ignore();
  load.position = 0;
  std::snprintf(load.name, sizeof load.name, "Editor");
  template_load_from(data, size, &load).ignore();
  dialog_registry_remove(buffer.data());
  ws.detach();
  return 0;
}
