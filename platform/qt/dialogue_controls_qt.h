// The controls of a dialogue box on Qt widgets (platform/dialogue_controls.h).
// The dialogue box is the emulated window's scroll area; its controls are
// children of its viewport.
#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

#include "platform/dialogue_controls.h"

class QAbstractScrollArea;
class QButtonGroup;
class QEventLoop;
class QKeyEvent;
class QWidget;

class QtDialogueControls : public QObject, public DialogueControls {
 public:
  explicit QtDialogueControls(QAbstractScrollArea* area);
  ~QtDialogueControls() override;

  void set_events(ControlEvents* events) override { events_ = events; }
  bool add(const ControlShape& shape) override;
  void remove(int32_t icon) override;
  bool exists(int32_t icon) const override;
  bool is_edit(int32_t icon) const override;
  int32_t at(int32_t x, int32_t y) const override;
  void move(int32_t icon, const PixelRect& box) override;
  void scroll(int32_t dx, int32_t dy) override;
  std::string text(int32_t icon) const override;
  void set_text(int32_t icon, const std::string& latin1) override;
  bool checked(int32_t icon) const override;
  void set_checked(int32_t icon, bool on) override;
  void set_enabled(int32_t icon, bool on) override;
  void set_shown(int32_t icon, bool shown) override;
  void focus(int32_t icon, bool select_all) override;
  void set_activate_on_click(bool activate) override;
  int run_modal(const ModalIdle& idle) override;
  void end_modal(int result) override;
  bool running_modal() const override { return loop_ != nullptr; }

  // The dialogue box's own keys: Return and Escape; true when taken.
  bool key(QKeyEvent* event);
  bool any() const { return !controls_.empty(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* control(int32_t icon) const;
  int32_t icon_of(QObject* widget) const;

  QAbstractScrollArea* area_;
  ControlEvents* events_ = nullptr;
  std::map<int32_t, QPointer<QWidget>> controls_;
  std::map<int32_t, QButtonGroup*> groups_;
  QEventLoop* loop_ = nullptr;
};
