// Any text that compiles, as a formula in syntax mode 2 or 3 or as a
// script, runs over a record of the fuzz table (every field filled but
// Town) without a crash, a leak or an endless run: the busy indication is
// on and the Escape poll comes every 256 instructions, pressing Escape
// after a bounded number of polls.  Scripts run without a window, so no
// statement acts on one.
//
// The first byte chooses: bit 0 the mode of a formula (2 or 3), bit 1 a
// script, bits 2-3 the events a script's sections are run for.
#include <cstdint>
#include <string>

#include "fuzz_table.h"
#include "language/compiler/formula_entry.h"
#include "language/compiler/script_compile.h"
#include "language/vm/vm_entries.h"
#include "net/client/busy_state.h"
#include "storage/remote/request_link.h"
#include "language/scripts/script_host.h"
#include "platform/clock.h"
#include "storage/records/record_buffer.h"

using namespace qb::net;

namespace {

constexpr int kPollsAllowed = 64;
int g_polls = 0;

Err escape_after_a_while(int percent) {
  if (percent > 100) return {};
  return ++g_polls > kPollsAllowed ? err_make(27, "Escape") : Err();
}

struct RunFixture {
  FuzzTable fuzz;
  RecordBuffer* record = nullptr;
  FlexAnchor draw;

  RunFixture() {
    busy_set(0);
    clock_set_fixed_tick(0);
    vm_poll_interval_ms = 0;
    RequestLinkHooks hooks;
    hooks.escape_poll = escape_after_a_while;
    storage_set_request_link_hooks(hooks);
    ScriptHost host;  // no windows: only the busy indication
    host.busy_is_on = busy_is_on;
    host.busy_percent = busy_percent;
    language_set_script_host(host);
    if (recbuf_create(fuzz.table, &record)) __builtin_trap();
    recbuf_set_nulls(record);
    put_text(0, "Ann", kContentText);
    put_word(1, 42);
    TypedValue v;
    v.real = 2.5;
    put(2, &v);
    v.date = {1999, date_pack(12, 31, 23, 59, kNoSecond)};
    put(3, &v);
    v.interval = {{1, 2, 3, kIntervalAbsent, 30, kIntervalAbsent}};
    put(4, &v);
    put_word(5, 1);
    // A Draw file of its header alone: a picture with no objects.
    std::string header(40, '\0');
    header.replace(0, 4, "Draw");
    header[4] = static_cast<char>(201);
    put_text(6, header, 0xAFF);
    put_text(7, "doc", kContentText);
  }

  void put(int n, TypedValue* v) {
    if (recbuf_put(fuzz.field(n), record, v, false, true)) __builtin_trap();
  }
  void put_word(int n, int32_t word) {
    TypedValue v;
    v.word = word;
    put(n, &v);
  }
  void put_text(int n, const std::string& bytes, uint32_t content_type) {
    TypedValue v;
    value_init_text(&v);
    if (value_append_memory(&v, bytes.data(), static_cast<long>(bytes.size()))) __builtin_trap();
    v.text.content_type = content_type;
    put(n, &v);
  }

  // Every input reads the record afresh: formulas are worked out again.
  void reset() {
    fuzz.forget_formulas();
    recbuf_mark_all_loaded(record);
    g_polls = 0;
  }
};

// Touches every byte of a text result, so that a dangling one is caught.
void touch(FieldType type, const TypedValue& v) {
  if (!field_type_is_text_form(type) || v.text.length <= 0) return;
  volatile char sum = 0;
  const char* bytes = v.text.bytes();
  for (int32_t i = 0; i < v.text.length; ++i) sum = static_cast<char>(sum + bytes[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunFixture fixture;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  fixture.reset();

  if (control & 2) {
    Script script;
    ScriptSource source;
    source.text = text;
    source.name = "Fuzz";
    source.table = fixture.fuzz.table;
    if (!script_compile(&script, source)) {
      static const uint32_t kEvents[] = {1024, 256, 4, 1};
      ScriptContext context;
      context.events = kEvents[(control >> 2) & 3];
      int handled = 0;
      vm_run_event(script.sections, &context, fixture.record, &handled).ignore();
      for (CodeBlock* b = script.sections; b; b = b->next) {
        g_polls = 0;
        vm_run(b, &context, nullptr, fixture.record, 0, nullptr, nullptr).ignore();
      }
    }
    script_free(&script, Err()).ignore();
    return 0;
  }
  CodeBlock* block = nullptr;
  FormulaCompile request;
  request.table = fixture.fuzz.table;
  request.text = text;
  request.block = &block;
  request.syntax_mode = 2 + (control & 1);
  if (!expr_compile_formula(request) && block) {
    FieldType type = 0;
    TypedValue value;
    if (!vm_run(block, nullptr, nullptr, fixture.record, 0, &type, &value)) touch(type, value);
    // Its value as a field's: owned by the caller.
    value_init_text(&value);
    if (!expr_evaluate_field(block, nullptr, fixture.record, 0, &type, &value)) {
      touch(type, value);
      value_release(type, &value, Err()).ignore();
    }
  }
  code_list_free(&block, Err()).ignore();
  return 0;
}
