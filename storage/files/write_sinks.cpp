/*
 * Keeps a fixed table of write functions and turns a function and its argument into a text name
 * and back. Building a name registers the function on first use; parsing accepts only an id that
 * registration has already given out in this run. Ids follow the order of registration, so the
 * same function may get another id in another run.
 */
#include "storage/files/write_sinks.h"

#include <cstdio>

namespace {

// Index id - 1; ids are never taken back, so a name stays valid for the
// life of the program.
WriteSink g_sinks[kMaxWriteSinks] = {};
uint32_t g_sink_count = 0;

constexpr char kPseudoMark = 1;

// Parses lower-case hexadecimal digits up to `stop`; false for none, for
// any other character, or for a value beyond 32 bits.
bool parse_hex(const char*& p, char stop, uint32_t* value_out) {
  // Wider than the result, so one more digit cannot wrap before the range check: ffffffff passes,
  // 100000000 is refused.
  uint64_t value = 0;
  const char* start = p;
  // A string that ends before `stop` fails on its terminating zero, which is no digit, so the scan
  // stays inside it.
  for (; *p != stop; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else
      return false;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return false;
  }
  if (p == start) return false;
  *value_out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

Err write_sink_id(WriteSink sink, uint32_t* id_out) {
  *id_out = 0;
  for (uint32_t i = 0; i < g_sink_count; ++i) {
    if (g_sinks[i] == sink) {
      *id_out = i + 1;
      return {};
    }
  }
  // Tested after the search, so a sink already registered still gets its id when the table is
  // full.
  if (sink == nullptr || g_sink_count == kMaxWriteSinks) return err_make(1, "BadF", 0u);
  g_sinks[g_sink_count++] = sink;
  *id_out = g_sink_count;
  return {};
}

WriteSink write_sink_by_id(uint32_t id) {
  if (id == 0 || id > g_sink_count) return nullptr;
  return g_sinks[id - 1];
}

bool blockfile_is_pseudo_name(const char* name) { return name[0] == kPseudoMark; }

Err blockfile_sink_name(char* buffer, size_t size, WriteSink sink, uint32_t argument) {
  uint32_t id = 0;
  QB_TRY(write_sink_id(sink, &id));
  int n = std::snprintf(buffer, size, "%c%x %x", kPseudoMark, id, argument);
  // snprintf's count leaves out the terminating zero: id 10 with argument 255 gives 5 characters
  // and needs a size of 6.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size > 0) buffer[0] = '\0';
    return err_make(1, "ErBuffOv");
  }
  return {};
}

bool blockfile_parse_sink_name(const char* name, uint32_t* id_out, uint32_t* argument_out) {
  *id_out = 0;
  *argument_out = 0;
  if (!blockfile_is_pseudo_name(name)) return false;
  const char* p = name + 1;
  uint32_t id = 0, argument = 0;
  if (!parse_hex(p, ' ', &id)) return false;
  ++p;
  if (!parse_hex(p, '\0', &argument)) return false;
  if (write_sink_by_id(id) == nullptr) return false;
  *id_out = id;
  *argument_out = argument;
  return true;
}
