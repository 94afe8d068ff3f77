// Dialogue windows until they get controls of their own: the emulation
// draws every icon, and the window's messages go through the editor
// window's message map.
#include "desktop/classes/message_map.h"
#include "desktop/core/redraw.h"
#include "desktop/core/window_object.h"
#include "platform/device_context.h"

namespace {

class DialogueReceiver : public HostWindowReceiver {
 public:
  explicit DialogueReceiver(WindowObject* o) : o_(o) {}
  void host_mouse(Mouse m, uint32_t keys, int32_t x, int32_t y) override { message_mouse(o_, m, keys, x, y); }
  bool host_character(int32_t code) override { return message_character(o_, code); }
  void host_focus(bool gained) override { message_focus(o_, gained); }
  bool host_erase(DeviceContext* dc) override { return !dc->is_printer(); }
  void host_paint(DeviceContext* dc) override { window_paint(o_, dc); }
  void host_close() override { message_close(o_); }

 private:
  WindowObject* o_;
};

}  // namespace

void window_attach_dialogue(WindowObject* o) {
  if (!o->dialogue) return;
  if (!o->dialogue_receiver) o->dialogue_receiver = std::make_unique<DialogueReceiver>(o);
  o->dialogue->set_receiver(o->dialogue_receiver.get());
}
