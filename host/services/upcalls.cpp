/*
 * Routes errors, questions and turn notices to handlers that the program installs. The two box
 * handlers are std::function objects that start with defaults, while the turn hooks are atomic
 * pointers that may be null. report_error_box turns an Err into text for the first box, and
 * dbox_show runs the action of the button chosen in the second.
 */
#include "host/services/upcalls.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/text/messages.h"

namespace {

void default_error_box(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

// With nobody to ask, -1 matches no button, so dbox_show runs no action and returns a plain Err().
int default_question_box(const std::string&, const std::vector<std::string>&) {
  return -1;
}

ErrorBoxHook& error_box_hook() {
  static ErrorBoxHook hook = default_error_box;
  return hook;
}

QuestionBoxHook& question_box_hook() {
  static QuestionBoxHook hook = default_question_box;
  return hook;
}

}  // namespace

ErrorBoxHook set_error_box_hook(ErrorBoxHook hook) {
  // An empty function would throw when called, so the default takes its place.
  if (!hook) hook = default_error_box;
  return std::exchange(error_box_hook(), std::move(hook));
}

bool set_error_box_hook_installed() {
  // target() gives null unless the hook holds a plain function pointer of this type, so a lambda
  // counts as installed.
  const auto* f = error_box_hook().target<void (*)(const std::string&)>();
  return !(f && *f == default_error_box);
}

QuestionBoxHook set_question_box_hook(QuestionBoxHook hook) {
  if (!hook) hook = default_question_box;
  return std::exchange(question_box_hook(), std::move(hook));
}

bool set_question_box_hook_installed() {
  const auto* f = question_box_hook().target<int (*)(const std::string&, const std::vector<std::string>&)>();
  return !(f && *f == default_question_box);
}

void show_error_box(const std::string& text) { error_box_hook()(text); }

int ask_question_box(const std::string& message, const std::vector<std::string>& buttons) {
  return question_box_hook()(message, buttons);
}

std::string error_box_text(const Err& error) {
  const char* text = error.text();
  // A leading byte 1 marks an error that came from a server; `text + 1` leaves the mark out of the
  // message.
  if (text[0] == '\1') {
    char buf[ErrorBlock::kTextSize + 64];
    std::snprintf(buf, sizeof buf, msgs_lookup("ErServer:Error from server: %s"), text + 1);
    return buf;
  }
  return text;
}

bool error_is_escape(const Err& error) {
  // Both must match, so an error of another kind that is numbered 27 still gets its box.
  return error.number() == 27 && error.is(ErrKind::kEscape);
}

Err report_error_box(const Err& error) {
  // An operation the person stopped with Escape ends as they asked: a box
  // saying only "Escape" would tell them nothing they do not know.
  if (error.is_error() && !error_is_escape(error)) error_box_hook()(error_box_text(error));
  return error;
}

Err dbox_show(const std::string& message, const std::vector<DboxButton>& buttons) {
  std::vector<std::string> labels;
  labels.reserve(buttons.size());
  for (const DboxButton& b : buttons) labels.push_back(b.label);
  int chosen = question_box_hook()(message, labels);
  if (chosen < 0 || chosen >= static_cast<int>(buttons.size())) return Err();
  const DboxButton& b = buttons[static_cast<size_t>(chosen)];
  return b.action ? b.action() : Err();
}

namespace {
std::atomic<TurnHook> g_turn_enter{nullptr};
std::atomic<TurnHook> g_turn_leave{nullptr};
}  // namespace

void set_program_turn_hooks(TurnHook enter, TurnHook leave) {
  g_turn_enter.store(enter);
  g_turn_leave.store(leave);
}
bool set_program_turn_hooks_installed() { return g_turn_enter.load() != nullptr && g_turn_leave.load() != nullptr; }

void program_turn_enter() {
  // The pointer is loaded once, so the one tested is the one called even if the hooks change in
  // between.
  if (TurnHook h = g_turn_enter.load()) h();
}

void program_turn_leave() {
  if (TurnHook h = g_turn_leave.load()) h();
}
