#include "shell/printing/print_box.h"

#include <QPrinter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/dialog_registry.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/updown.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "platform/qt/latin1.h"
#include "shell/app/change_counter.h"
#include "shell/app/child_frames.h"
#include "shell/menus/command_names.h"
#include "shell/printing/layout_print.h"
#include "shell/app/main_frame.h"
#include "shell/menus/menu_numbers.h"
#include "shell/printing/record_print.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kSelectButton = 4, kAdjustButton = 1;
constexpr uint32_t kCurrentOnly = 0x10, kFit = 0x20, kDraft = 0x4;
constexpr int32_t kDefaults[7] = {1, 0, 0, 1, 100, 0, 0};
constexpr int32_t kKeyReturn = 13;

// The one box of the run: the settings copy, the template copy the window
// keeps using, and the record window it edits.
struct PrintBox {
  int32_t settings[7] = {};
  int32_t pages = 0;
  std::vector<uint8_t> block;
  WindowHandle window = 0;
  DocumentWindow* owner = nullptr;
  bool print_after = false;  // Set prints with the settings stored
  UpDown scale;              // the scale's number and its arrows
};
PrintBox g_box;

DocumentWindow* live_owner() { return g_box.owner && dbwin_is_window(g_box.owner) ? g_box.owner : nullptr; }

Err close_box(bool close_menus) { return app_close_box_window(&g_box.window, close_menus); }

// The template without the page range, copies and draft icons: shorter,
// the scale's arrows beside their number.
// (`stored`: the template the block was copied from, whose scale to the
// dialogue font the shifts take.)
void adapt(uint8_t* block, const uint8_t* stored) {
  static constexpr int32_t kKept[] = {9, 10, 11, 12, 13, 17, 18, 21, 22};
  const int32_t raise = dialog_registry_length(stored, 90, true), shorten = dialog_registry_length(stored, 150, true);
  const int32_t icons = wimp::icon_count(block);
  for (int32_t i = 0; i < icons; ++i) {
    uint8_t* icon = wimp::icon(block, i);
    if (std::find(std::begin(kKept), std::end(kKept), i) == std::end(kKept)) {
      wimp::set_word(icon, wimp::kIconFlags, int32_t(wimp::uword(icon, wimp::kIconFlags) | wimp::kIconDeleted));
    } else if (i == kPrintBoxScaleDown || i == kPrintBoxScaleUp) {
      wimp::set_word(icon, wimp::kIconBox + 4, wimp::word(icon, wimp::kIconBox + 4) + raise);
      wimp::set_word(icon, wimp::kIconBox + 12, wimp::word(icon, wimp::kIconBox + 12) + raise);
    }
  }
  wimp::set_word(block, wimp::kVisible + 4, wimp::word(block, wimp::kVisible + 4) + shorten);
}

// With fit to page the layout's fitted scale, and the pages either way.
Err measure() {
  DocumentWindow* owner = live_owner();
  if (!owner) return Err();
  LayoutEntry* entry = view_current_layout(owner->view);
  if (!entry) return Err();
  // The format reads the layout's settings: measured with the copy's.
  int32_t kept[7];
  std::copy(entry->page + 1, entry->page + 8, kept);
  std::copy(g_box.settings, g_box.settings + 7, entry->page + 1);
  RecordPrintFormat f;
  Err e = record_window_print_format(owner, app_printer(), &f);
  std::copy(kept, kept + 7, entry->page + 1);
  QB_TRY(e);
  g_box.pages = f.pages;
  if (uint32_t(g_box.settings[0]) & kFit) g_box.settings[4] = f.scale;
  return Err();
}

// The printer the box prints on, as the title names it: the system
// printer's name, or the PDF file when the output goes to one; cut so
// that the page count still fits the title.  Titles hold Latin-1: a
// character of the name outside it shows as "?".
std::string printer_title_name() {
  constexpr size_t kNameRoom = 36;
  QPrinter* printer = app_printer();
  std::string name;
  if (printer && printer->outputFormat() == QPrinter::NativeFormat) {
    const QString system_name = printer->printerName();
    if (!qt_to_latin1(system_name, &name)) {
      name.clear();
      for (QChar c : system_name) name.push_back(c.unicode() > 0xFF ? '?' : char(c.unicode()));
    }
  }
  if (name.empty()) name = msgs_lookup("PrBoxPDF");
  if (name.size() > kNameRoom) name.resize(kNameRoom);
  return name;
}

// A message's text with its "%s" and "%d" filled (the text is not used as
// a format).
std::string fill_message(const char* token, const std::string& name, int32_t number) {
  std::string text = msgs_lookup(token);
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
  if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(number));
  return text;
}

// The title: the printer and the pages the settings give (none while
// there is no window to measure).
std::string title_text() {
  const std::string name = printer_title_name();
  const char* token = g_box.pages <= 0 ? "PrBoxTit0" : g_box.pages == 1 ? "PrBoxTit1" : "PrBoxTit";
  return fill_message(token, name, g_box.pages);
}

// Puts the title into the definition's indirected title buffer, cut to
// its room (the window keeps using the definition's buffers).
void put_title(uint8_t* block) {
  if (!(wimp::uword(block, wimp::kTitleFlags) & wimp::kIconIndirected)) return;
  const uint8_t* data = block + wimp::kTitleData;
  size_t room = 0;
  char* buffer = addr32_resolve(get_le32(data), &room);
  const size_t size = std::min<size_t>(room, get_le32(data + 8));
  if (!buffer || size == 0) return;
  const std::string text = title_text();
  size_t n = std::min(text.size(), size - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// After a new measurement: the title follows the page count.
Err retitle(WindowHandle window) {
  put_title(g_box.block.data());
  return wimp_refresh_title(window);
}

// The scale shown afresh, even when the number last held it: it may have
// been typed over since.
Err show_scale(WindowHandle window) {
  if (g_box.scale.window != window) return Err();
  g_box.scale.current = UpDown{}.current;
  return widupdown_set(&g_box.scale, std::clamp(g_box.settings[4], 1, 999), -1);
}

// The scale's arrows stepped it.
Err scale_stepped(void*, int32_t value, int32_t) {
  g_box.settings[4] = std::clamp(value, 1, 999);
  return Err();
}

Err shade(WindowHandle window) {
  const uint32_t flags = uint32_t(g_box.settings[0]);
  const bool off = (flags & kDraft) || (flags & kFit);
  for (int32_t icon : {kPrintBoxScaleLabel, kPrintBoxScaleDown, kPrintBoxScale, kPrintBoxScaleUp, kPrintBoxPercent})
    QB_TRY(wimp_set_icon_shaded(window, icon, off));
  QB_TRY(wimp_set_icon_selected(window, kPrintBoxCurrentOnly, (flags & kCurrentOnly) != 0));
  QB_TRY(wimp_set_icon_selected(window, kPrintBoxFit, (flags & kFit) != 0));
  return show_scale(window);
}

void read_scale(WindowHandle window) {
  g_box.settings[4] = print_box_scale_text(wimp_get_icon_text(window, kPrintBoxScale), g_box.settings[4]);
}

// Set: the words go into the layout's page block.
Err store(WindowHandle window) {
  if (!(uint32_t(g_box.settings[0]) & kFit)) read_scale(window);
  DocumentWindow* owner = live_owner();
  LayoutEntry* entry = owner ? view_current_layout(owner->view) : nullptr;
  if (!entry) return Err();
  if (!std::equal(g_box.settings, g_box.settings + 7, entry->page + 1)) {
    std::copy(g_box.settings, g_box.settings + 7, entry->page + 1);
    view_mark_modified(owner);
  }
  return Err();
}

// Select on Set (or Return): the box closes, and a box opened to print
// prints the window's records with the settings stored.
Err set_and_print() {
  DocumentWindow* owner = live_owner();
  const bool print = g_box.print_after && owner;
  QB_TRY(close_box(true));
  return print ? record_window_print_command(owner) : Err();
}

}  // namespace

int32_t print_box_scale_text(const char* text, int32_t kept) {
  if (!text) return kept;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return kept;
  while (*end == ' ') ++end;
  if (*end) return kept;
  if (errno == ERANGE) return v < 0 ? 1 : 999;
  return int32_t(std::clamp<long>(v, 1, 999));
}

WindowHandle print_box_window() { return g_box.window; }
const int32_t* print_box_settings() { return g_box.settings; }
int32_t print_box_pages() { return g_box.pages; }

Err print_box_open(DocumentWindow* owner, bool direct, SubmenuRecord* record) {
  QB_TRY(close_box(false));
  g_box.owner = owner;
  g_box.print_after = false;
  const LayoutEntry* entry = owner && owner->view ? view_current_layout(owner->view) : nullptr;
  std::copy(direct || !entry ? kDefaults : entry->page + 1, (direct || !entry ? kDefaults : entry->page + 1) + 7,
            g_box.settings);
  // Damaged words are clamped on use.
  g_box.settings[3] = std::clamp(g_box.settings[3], 1, 999);
  g_box.settings[4] = std::clamp(g_box.settings[4], 1, 999);
  g_box.pages = 0;
  QB_TRY(measure());
  const uint8_t* stored = template_find_block("PrintBox");
  if (!stored) {
    QB_TRY(template_store_load("Template3D"));
    stored = template_find_block("PrintBox");
  }
  if (!stored) return err_make(0x81A07, "NoTemp", "PrintBox");
  g_box.block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(g_box.block.data(), g_box.block.size(), stored));
  adapt(g_box.block.data(), stored);
  put_title(g_box.block.data());
  WindowHandle window = 0;
  QB_TRY(wimp_create_window(g_box.block.data(), &window));
  g_box.window = window;
  Err e = wind_register_event_handler(window, nullptr, nullptr, print_box_event, nullptr);
  // The scale is a number with arrows of the shared kind (after the box's
  // own handler, so that the arrows reach it): 1 to 999 per cent, Adjust
  // stepping the other way.
  if (!e)
    e = widupdown_create(&g_box.scale, window, kPrintBoxScale, kPrintBoxScaleUp, kPrintBoxScaleDown, CaretRing{},
                         scale_stepped, nullptr, std::clamp(g_box.settings[4], 1, 999), 1, 999, -1);
  if (!e) e = shade(window);
  if (e) {
    close_box(false).ignore();
    return e;
  }
  if (record) record->window = window;
  return Err();
}

Err print_box_open_entry(void* argument, const int32_t*, void* handle, SubmenuRecord* record) {
  return print_box_open(box_owner_window(handle), false, record);
}

Err print_box_open_to_print(DocumentWindow* owner, bool direct, SubmenuRecord* record) {
  QB_TRY(print_box_open(owner, direct, record));
  g_box.print_after = true;
  return Err();
}

Err print_box_print_entry(void*, const int32_t*, void* handle, SubmenuRecord* record) {
  // Ctrl-Print opens it as a direct command: on the default settings.
  const bool direct = (menu_number_flags() & 0x01000000u) != 0;
  return print_box_open_to_print(box_owner_window(handle), direct, record);
}

Err print_box_event(WimpEvent* event, void*, int* claimed) {
  const WindowHandle window = g_box.window;
  if (!window) return Err();
  switch (event->reason()) {
    case wimp::kMouseClick: {
      const int32_t buttons = event->word[3], icon = event->word[5];
      if (buttons != kSelectButton && buttons != kAdjustButton) return Err();
      // The scale's arrows are its number's own (widupdown).
      if (icon == kPrintBoxScaleDown || icon == kPrintBoxScaleUp) return Err();
      *claimed = 1;
      switch (icon) {
        case kPrintBoxSet:
          QB_TRY(store(window));
          if (buttons != kSelectButton) return Err();
          return set_and_print();
        case kPrintBoxCancel:
          return buttons == kSelectButton ? close_box(true) : Err();
        case kPrintBoxCurrentOnly:
          g_box.settings[0] = int32_t(uint32_t(g_box.settings[0]) ^ kCurrentOnly);
          QB_TRY(measure());
          QB_TRY(retitle(window));
          return shade(window);
        case kPrintBoxFit:
          read_scale(window);
          g_box.settings[0] = int32_t(uint32_t(g_box.settings[0]) ^ kFit);
          QB_TRY(measure());
          QB_TRY(retitle(window));
          return shade(window);
        default:
          return Err();
      }
    }
    case wimp::kKeyPressed:
      *claimed = 1;
      if (event->word[7] == kKeyReturn) {
        QB_TRY(store(window));
        return set_and_print();
      }
      read_scale(window);
      return Err();
    default:
      return Err();
  }
}

Err print_box_attach_entry() {
  // Again after the menus were loaded anew (a fresh record each).  "Item2"
  // (the records' tool menu, Ctrl-Print, File > Print) prints after Set.
  const struct {
    const char* name;
    SubmenuCreator creator;
  } entries[] = {{"PrintBox", print_box_open_entry}, {"Item2", print_box_print_entry}};
  for (const auto& e : entries) {
    const int32_t entry = command_name_find(e.name);
    if (entry < 0 || menu_kind(entry) == kMenuDialogue) continue;
    uint32_t record = 0;
    QB_TRY(submenu_new_record(const_cast<char*>("PrintBox"), e.creator, &record));
    menu_set_kind4(entry, record);
  }
  return Err();
}

}  // namespace qb::shell
