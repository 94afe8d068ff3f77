/*
 * Builds real Qt widgets for a dialogue box's icons, keeps them in a map from icon number to
 * widget, and reports what the user does to the ControlEvents object set on it. The program
 * changes a control through its icon number; clicks, edits, focus and tool-tip requests come back
 * through signal handlers and the event filter. The widgets are children of the scroll area's
 * viewport, so their positions are viewport coordinates. A modal run turns a local event loop that
 * loop_ points to, and end_modal ends it with the result.
 */
#include "platform/qt/dialogue_controls_qt.h"

#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEventLoop>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolTip>

#include "platform/qt/latin1.h"
#include "platform/qt/latin1_validator.h"
#include "platform/qt/modal_run_qt.h"
#include "platform/qt/painter_device.h"

namespace {

// The property of a push button that the program lit (set_checked).
constexpr char kLitProperty[] = "qb_lit";


// The lowest byte is red: 0x336699 gives red 0x99, green 0x66 and blue 0x33.
QColor colour_of(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The right and bottom edges lie outside the box, so left 10 and right 30 give a width of 20.
QRect rect_of(const PixelRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Qt's text as Latin-1; a character Latin-1 lacks (which edits refuse, so
// only a label or button text could hold one) becomes '?'.
std::string latin1_of(const QString& s) {
  std::string out;
  if (qt_to_latin1(s, &out)) return out;
  out.clear();
  // This goes by UTF-16 units, so a character beyond the basic plane, such as an emoji, becomes
  // two marks.
  for (QChar c : s) out.push_back(c.unicode() > 0xFF ? '?' : static_cast<char>(c.unicode()));
  return out;
}

// Centring wins over right alignment when both are set, and a line edit is centred vertically
// whatever its shape says.
Qt::Alignment alignment_of(const ControlShape& s) {
  Qt::Alignment a = s.centred ? Qt::AlignHCenter : s.right ? Qt::AlignRight : Qt::AlignLeft;
  return a | (s.vcentred || s.kind == ControlKind::kLineEdit ? Qt::AlignVCenter : Qt::AlignTop);
}

// Lets a modal run be ended as the user would end it: accepting gives the result 1 and cancelling
// 2. Only the first ending counts; later ones leave the result alone.
class DialogueSession : public QtModalSession {
 public:
  DialogueSession(QtDialogueControls* controls, QWidget* widget) : controls_(controls), widget_(widget) {}
  ModalKind kind() const override { return ModalKind::kDialogueBox; }
  QWidget* widget() const override { return widget_; }
  bool accept() override {
    end(1);
    return true;
  }
  void cancel() override { end(2); }

 private:
  void end(int result) {
    if (!ended_ && controls_->running_modal()) controls_->end_modal(result);
    ended_ = true;
  }
  QtDialogueControls* controls_;
  QWidget* widget_;
};

}  // namespace

QtDialogueControls::QtDialogueControls(QAbstractScrollArea* area) : area_(area) {
  area_->viewport()->installEventFilter(this);
}

// The widgets belong to the viewport, not to this object, so they are deleted here by hand. One
// that the viewport has already destroyed reads as null through its QPointer, and deleting null
// does nothing.
QtDialogueControls::~QtDialogueControls() {
  if (events_) events_->controls_gone();
  if (loop_) loop_->exit(2);
  for (auto& [icon, w] : controls_) delete w.data();
}

// Null both for an icon that was never added and for one whose widget Qt has destroyed; the
// methods that take an icon number rely on this to do nothing for either.
QWidget* QtDialogueControls::control(int32_t icon) const {
  auto it = controls_.find(icon);
  return it == controls_.end() ? nullptr : it->second.data();
}

// Searches the whole map, and gives -1 for a widget that is no control, such as the viewport or an
// inner part of a control.
int32_t QtDialogueControls::icon_of(QObject* widget) const {
  for (const auto& [icon, w] : controls_)
    if (w.data() == widget) return icon;
  return -1;
}

// Adding an icon that already has a control replaces it. The old one goes first, so it is gone
// even when the new shape's kind is not handled and the result is false.
bool QtDialogueControls::add(const ControlShape& shape) {
  remove(shape.icon);
  QWidget* parent = area_->viewport();
  const int32_t icon = shape.icon;
  const QString text = qt_from_latin1(shape.text.data(), shape.text.size());
  QWidget* w = nullptr;
  QPalette palette = parent->palette();
  // The icon's colours for a control that can be used; a shaded one keeps
  // the style's greyed colours, so that it looks as unusable as it is.
  const auto set_text = [&palette](QPalette::ColorRole role, const QColor& c) {
    palette.setColor(QPalette::Active, role, c);
    palette.setColor(QPalette::Inactive, role, c);
  };
  set_text(QPalette::WindowText, colour_of(shape.foreground));
  set_text(QPalette::ButtonText, colour_of(shape.foreground));
  switch (shape.kind) {
    case ControlKind::kPushButton: {
      auto* b = new QPushButton(text, parent);
      b->setAutoDefault(false);  // Return is the dialogue's, never a button's
      b->setDefault(false);
      // A button the program lights (its icon selected: the view a tool
      // band is showing) shows pressed in; a click does not change that,
      // only the program does (set_checked).
      b->setCheckable(true);
      // Qt has already toggled the checkable button when clicked arrives, so the lit state is put
      // back from the property before the program hears of the click.
      connect(b, &QPushButton::clicked, this, [this, icon, b] {
        b->setChecked(b->property(kLitProperty).toBool());
        if (events_) events_->control_clicked(icon);
      });
      w = b;
      break;
    }
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton: {
      QAbstractButton* b;
      if (shape.kind == ControlKind::kCheckBox) {
        b = new QCheckBox(text, parent);
      } else {
        auto* r = new QRadioButton(text, parent);
        // Exclusive only among the icons of its group, never just for being
        // radio buttons side by side.
        r->setAutoExclusive(false);
        // Group 0 means no group: such a button stands alone. The other groups are made at their
        // first button and kept in groups_, so a button added again later joins the same one.
        if (shape.group != 0) {
          QButtonGroup*& g = groups_[shape.group];
          if (!g) {
            g = new QButtonGroup(this);
            g->setExclusive(true);
          }
          g->addButton(r);
        }
        b = r;
      }
      connect(b, &QAbstractButton::clicked, this, [this, icon] {
        if (events_) events_->control_clicked(icon);
      });
      w = b;
      break;
    }
    case ControlKind::kLineEdit: {
      auto* e = new QLineEdit(parent);
      e->setValidator(new Latin1Validator(e));
      if (shape.max_length > 0) e->setMaxLength(shape.max_length);
      if (shape.password) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*', whatever the style
      }
      e->setAlignment(alignment_of(shape));
      // The text is set before textChanged is connected, so filling a new edit reports no change;
      // and after the length limit, so a longer text is cut to it.
      e->setText(text);
      set_text(QPalette::Text, colour_of(shape.foreground));
      palette.setColor(QPalette::Base, colour_of(shape.background));
      connect(e, &QLineEdit::textChanged, this, [this, icon] {
        if (events_) events_->control_changed(icon);
      });
      w = e;
      break;
    }
    case ControlKind::kLabel: {
      auto* l = new QLabel(text, parent);
      // Otherwise Qt would guess the format, and a text that looks like markup would be shown as
      // rich text.
      l->setTextFormat(Qt::PlainText);
      l->setWordWrap(shape.wrap);
      l->setAlignment(alignment_of(shape));
      l->setContentsMargins(6, 2, 6, 2);
      w = l;
      break;
    }
  }
  if (!w) return false;
  // Without a background of its own a label, check box or radio button lets the viewport show
  // through. Edits take theirs from the Base role above, and push buttons keep the style's.
  if (shape.own_background && shape.kind != ControlKind::kLineEdit && shape.kind != ControlKind::kPushButton) {
    palette.setColor(QPalette::Window, colour_of(shape.background));
    w->setAutoFillBackground(true);
  }
  w->setPalette(palette);
  w->setFont(qt_desktop_font());
  w->setObjectName(QString::number(1100 + icon));
  w->setGeometry(rect_of(shape.box));
  w->installEventFilter(this);
  w->show();
  controls_[icon] = w;
  return true;
}

// The control leaves the map at once, but its widget lives until the event loop deletes it.
// Meanwhile it is hidden, out of its button group and disconnected, so it can neither report
// events under this number nor affect a successor with the same icon.
void QtDialogueControls::remove(int32_t icon) {
  auto it = controls_.find(icon);
  if (it == controls_.end()) return;
  QWidget* w = it->second.data();
  controls_.erase(it);
  if (!w) return;
  if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->group()) b->group()->removeButton(b);
  w->hide();
  w->removeEventFilter(this);
  w->disconnect(this);
  // It may be the sender of the signal being handled.
  w->deleteLater();
}

bool QtDialogueControls::exists(int32_t icon) const { return control(icon) != nullptr; }

bool QtDialogueControls::is_edit(int32_t icon) const { return qobject_cast<QLineEdit*>(control(icon)) != nullptr; }

int32_t QtDialogueControls::at(int32_t x, int32_t y) const {
  // childAt gives the innermost widget, which may be a part of a control, so the search climbs
  // through the parents until one is in the map or the viewport is reached.
  for (QWidget* w = area_->viewport()->childAt(x, y); w; w = w->parentWidget()) {
    if (w == area_->viewport()) break;
    const int32_t icon = icon_of(w);
    if (icon >= 0) return w->isVisible() ? icon : -1;
  }
  return -1;
}

void QtDialogueControls::move(int32_t icon, const PixelRect& box) {
  if (QWidget* w = control(icon)) w->setGeometry(rect_of(box));
}

void QtDialogueControls::scroll(int32_t dx, int32_t dy) {
  // Hidden controls move too, so that they are in the right place when shown again.
  for (auto& [icon, w] : controls_)
    if (w) w->move(w->pos() + QPoint(dx, dy));
}

std::string QtDialogueControls::text(int32_t icon) const {
  QWidget* w = control(icon);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return latin1_of(e->text());
  if (auto* l = qobject_cast<QLabel*>(w)) return latin1_of(l->text());
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return latin1_of(b->text());
  return {};
}

void QtDialogueControls::set_text(int32_t icon, const std::string& latin1) {
  QWidget* w = control(icon);
  const QString text = qt_from_latin1(latin1.data(), latin1.size());
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // Setting an edit's text moves its cursor to the end and drops its selection and undo history,
    // so an equal text is left alone. A different one is reported through control_changed, as
    // typing is.
    if (e->text() != text) e->setText(text);
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(text);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(text);
  }
}

bool QtDialogueControls::checked(int32_t icon) const {
  auto* b = qobject_cast<QAbstractButton*>(control(icon));
  return b && b->isChecked();
}

// For a push button this sets whether it is lit. The property must change along with the check
// mark, since the click handler restores the button from it. No click is reported for a change
// made here.
void QtDialogueControls::set_checked(int32_t icon, bool on) {
  auto* b = qobject_cast<QAbstractButton*>(control(icon));
  if (auto* push = qobject_cast<QPushButton*>(b)) {
    push->setProperty(kLitProperty, on);
    push->setChecked(on);
    return;
  }
  if (!b || b->isChecked() == on) return;
  // An exclusive group will not let its checked button go by itself.
  QButtonGroup* g = b->group();
  const bool exclusive = g && g->exclusive();
  // Exclusiveness is lifted only for the moment of clearing, which allows a group with no button
  // checked.
  if (exclusive && !on) g->setExclusive(false);
  b->setChecked(on);
  if (exclusive && !on) g->setExclusive(true);
}

void QtDialogueControls::set_enabled(int32_t icon, bool on) {
  if (QWidget* w = control(icon)) w->setEnabled(on);
}

void QtDialogueControls::set_shown(int32_t icon, bool shown) {
  if (QWidget* w = control(icon)) w->setVisible(shown);
}

void QtDialogueControls::focus(int32_t icon, bool select_all) {
  QWidget* w = control(icon);
  if (!w) return;
  w->setFocus(Qt::OtherFocusReason);
  if (auto* e = qobject_cast<QLineEdit*>(w); e && select_all) e->selectAll();
}

void QtDialogueControls::set_activate_on_click(bool activate) {
  // The window flag is the opposite of the argument, so equality here means that nothing needs
  // changing. Going on regardless would hide and show the window for nothing, as changing a window
  // flag hides it.
  if (area_->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) == !activate) return;
  const bool shown = area_->isVisible();
  area_->setWindowFlag(Qt::WindowDoesNotAcceptFocus, !activate);
  if (shown) area_->show();
}

// Blocks until the loop is ended, then makes the window non-modal again. The QPointer lets
// set_modality do nothing if the area was destroyed while the loop ran.
int QtDialogueControls::run_modal(const ModalIdle& idle) {
  QPointer<QAbstractScrollArea> area = area_;
  auto set_modality = [&area](Qt::WindowModality m) {
    if (!area || area->windowModality() == m) return;
    const bool shown = area->isVisible();
    if (shown) area->hide();  // modality changes only while hidden
    area->setWindowModality(m);
    if (shown) area->show();
  };
  set_modality(Qt::ApplicationModal);
  QEventLoop loop;
  loop_ = &loop;
  DialogueSession session(this, area_);
  const int result = qt_modal_run(session, idle, [&loop] { return loop.exec(); });
  loop_ = nullptr;
  set_modality(Qt::NonModal);
  return result;
}

void QtDialogueControls::end_modal(int result) {
  if (loop_) loop_->exit(result);
}

// False leaves the key to the caller, as happens for every key while no events object is set.
bool QtDialogueControls::key(QKeyEvent* event) {
  if (!events_) return false;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      events_->dialogue_return();
      return true;
    case Qt::Key_Escape:
      events_->dialogue_escape();
      return true;
    default:
      return false;
  }
}

bool QtDialogueControls::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip && events_) {
    auto* help = static_cast<QHelpEvent*>(event);
    QWidget* viewport = area_->viewport();
    QPoint at = help->pos();
    // The position is relative to the widget under the pointer, while the program expects viewport
    // coordinates: a point (5, 3) in a control at (100, 40) is asked for as (105, 43).
    if (watched != viewport) at = static_cast<QWidget*>(watched)->mapTo(viewport, at);
    std::string tip;
    PixelRect box;
    if (events_->tool_tip(at.x(), at.y(), &tip, &box) && !tip.empty())
      QToolTip::showText(help->globalPos(), qt_from_latin1(tip.data(), tip.size()), viewport, rect_of(box));
    else
      QToolTip::hideText();
    // Taken even when there is no tip, so that Qt does not go on to handle the request itself.
    return true;
  }
  // Only edits report the focus, and the event still goes on to the edit.
  if (event->type() == QEvent::FocusIn && events_ && qobject_cast<QLineEdit*>(watched)) {
    const int32_t icon = icon_of(watched);
    if (icon >= 0) events_->control_focused(icon);
  }
  return QObject::eventFilter(watched, event);
}
