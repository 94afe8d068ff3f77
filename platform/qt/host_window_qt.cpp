// Window-system windows for emulated windows, on Qt widgets.
//
// Dialogues, editor windows, footers and views are one widget class: a
// QAbstractScrollArea whose viewport is the client area.  The viewport shows
// a backing store (an RGB32 image): a paint first lets the receiver draw the
// invalidated parts into the store, then copies the store out, and draws the
// caret over it.  The scroll bars never move anything by themselves: their
// actions go to the receiver, which sets them back.  An editor window's frame
// is a plain top-level widget.
#include <algorithm>
#include <vector>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "platform/event_pump.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "platform/qt/window_system_qt.h"
#include "platform/qt/dialogue_controls_qt.h"
#include "platform/qt/host_window_qt.h"
#include "platform/qt/latin1.h"
#include "platform/qt/painter_device.h"
#include "platform/typeahead.h"

namespace {

QRect to_qrect(const PixelRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
PixelRect to_pixel_rect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

uint32_t key_flags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  uint32_t k = 0;
  if (buttons & Qt::LeftButton) k |= HostWindowReceiver::kKeyLeft;
  if (buttons & Qt::RightButton) k |= HostWindowReceiver::kKeyRight;
  if (modifiers & Qt::ShiftModifier) k |= HostWindowReceiver::kKeyShift;
  if (modifiers & Qt::ControlModifier) k |= HostWindowReceiver::kKeyCtrl;
  return k;
}

class QtHostWindow;

// The first local file among dropped items, or null.
const QUrl* first_local_file(const QMimeData* data, QList<QUrl>* urls) {
  if (!data || !data->hasUrls()) return nullptr;
  *urls = data->urls();
  for (const QUrl& url : *urls)
    if (url.isLocalFile()) return &url;
  return nullptr;
}

// The widget of an emulated window.
// Paints of emulated windows under way: a busy turn taken from inside one
// (work a window's drawing started) handles no messages, since Qt paints
// nothing again while it paints.
int g_paints_under_way = 0;
struct PaintUnderWay {
  PaintUnderWay() { ++g_paints_under_way; }
  ~PaintUnderWay() { --g_paints_under_way; }
  PaintUnderWay(const PaintUnderWay&) = delete;
  PaintUnderWay& operator=(const PaintUnderWay&) = delete;
};

class EmulatedArea : public QAbstractScrollArea {
 public:
  EmulatedArea(QtHostWindow* owner, Qt::WindowFlags flags);

  QtHostWindow* owner() const { return owner_; }
  // Empty strips left and right of the client area (the viewport).
  QMargins side_margins() const { return viewportMargins(); }
  void set_side_margins(int left, int right) { setViewportMargins(left, 0, right, 0); }
  HostWindowReceiver* receiver = nullptr;
  QImage store;
  QRegion invalid;
  bool size_held = false;  // resized during a busy turn: host_size still due
  QPainter* painting = nullptr;  // the painter of a paint under way
  std::unique_ptr<PainterDevice> paint_device;
  // Drawing outside a paint.
  QPainter outside;
  std::unique_ptr<PainterDevice> outside_device;
  // The caret.
  int32_t caret_height = 0;
  bool caret_shown = false;
  QPoint caret_at;
  // The scroll bars' positions as the emulation last set them.
  int32_t bar_position[2] = {};
  int wheel_eighths_[2] = {};  // the wheel turned short of a whole notch, per bar
  // A dialogue box's controls, made when first asked for.
  std::unique_ptr<QtDialogueControls> controls;
  // Outlines over the contents (HostWindow::set_overlay), client pixels.
  std::vector<QRect> overlay[HostWindow::kOverlayLayers];

  // Draws the outlines: dotted lines that invert what they cross, seen on
  // any background.  They invert the picture being shown, never the store,
  // so each paint shows them over the contents as they are.
  void paint_overlay(QPainter& p) const {
    p.save();
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    for (const std::vector<QRect>& layer : overlay)
      for (const QRect& r : layer) p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
  }

  // The viewport redraws where a layer's outlines were and now are.
  void set_overlay(int layer, std::vector<QRect> boxes) {
    if (layer < 0 || layer >= HostWindow::kOverlayLayers) return;
    QRegion changed;
    for (const QRect& r : overlay[layer]) changed += outline_region(r);
    for (const QRect& r : boxes) changed += outline_region(r);
    overlay[layer] = std::move(boxes);
    if (!changed.isEmpty()) viewport()->update(changed);
  }

  static QRegion outline_region(const QRect& r) {
    QRegion edges;
    edges += QRect(r.left(), r.top(), r.width(), 1);
    edges += QRect(r.left(), r.bottom(), r.width(), 1);
    edges += QRect(r.left(), r.top(), 1, r.height());
    edges += QRect(r.right(), r.top(), 1, r.height());
    return edges;
  }

  QRect caret_rect() const { return QRect(caret_at.x(), caret_at.y(), 2, caret_height); }

  void ensure_store() {
    const QSize size = viewport()->size();
    if (store.size() == size) return;
    // Drawing outside a paint may be under way (a window's context made
    // current while it is opened and resized): its painter moves to the
    // new store, the device that draws through it stays the same.
    const bool drawing_outside = outside.isActive();
    if (drawing_outside) outside.end();
    QImage grown(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // A window is never drawn beyond its work area; the host can still be
    // larger (a maximised window of a document that has a narrow page).
    // That part shows the desktop's light grey, as the margins round a
    // page do, rather than a white that looks like part of the page.
    grown.fill(QColor(0xDD, 0xDD, 0xDD));
    if (!store.isNull()) {
      QPainter p(&grown);
      p.drawImage(0, 0, store);
    }
    // What the old store did not cover must be drawn.
    QRegion fresh(QRect(QPoint(0, 0), size));
    fresh -= QRegion(QRect(QPoint(0, 0), store.size()));
    invalid += fresh;
    store = grown;
    if (drawing_outside) outside.begin(&store);
  }

  // Lets the receiver draw the invalid parts of `wanted` into the store.
  void paint_invalid(const QRegion& wanted) {
    ensure_store();
    const QRegion area = wanted.intersected(invalid);
    // While something draws outside a paint the store has its painter: the
    // parts stay invalid until that drawing ends (end_drawing asks for a
    // paint again).
    if (area.isEmpty() || painting || outside.isActive()) return;
    // During a busy turn the store is shown as it is: drawing reads the
    // records that the work is changing.  The parts stay invalid until the
    // work is over (qt_host_windows_draw_held).
    if (event_pump_in_busy_turn()) return;
    invalid -= area;
    QPainter p(&store);
    painting = &p;
    const PaintUnderWay under_way;
    paint_device = std::make_unique<PainterDevice>(&p, area);
    if (receiver) {
      if (!receiver->host_erase(paint_device.get())) {
        // Nothing erases: leave the window's last contents.
      }
      receiver->host_paint(paint_device.get());
    } else {
      p.fillRect(area.boundingRect(), Qt::white);
    }
    paint_device.reset();
    painting = nullptr;
  }

  void on_bar_action(int bar, int action) {
    QScrollBar* sb = bar == 0 ? horizontalScrollBar() : verticalScrollBar();
    int code = -1;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: code = HostWindowReceiver::kLineUp; break;
      case QAbstractSlider::SliderSingleStepAdd: code = HostWindowReceiver::kLineDown; break;
      case QAbstractSlider::SliderPageStepSub: code = HostWindowReceiver::kPageUp; break;
      case QAbstractSlider::SliderPageStepAdd: code = HostWindowReceiver::kPageDown; break;
      case QAbstractSlider::SliderMove: code = HostWindowReceiver::kThumbTrack; break;
      case QAbstractSlider::SliderToMinimum: code = HostWindowReceiver::kTop; break;
      case QAbstractSlider::SliderToMaximum: code = HostWindowReceiver::kBottom; break;
      default: break;
    }
    if (code >= 0 && receiver) receiver->host_scroll(bar, code, sb->sliderPosition());
    // The bar shows what the emulation decided, not what the click asked.
    sb->setSliderPosition(bar_position[bar]);
  }

 protected:
  void scrollContentsBy(int, int) override {}  // the emulation scrolls

  // Tab is a character here, except that it moves between a dialogue
  // box's controls.
  bool focusNextPrevChild(bool next) override {
    return controls && controls->any() ? QAbstractScrollArea::focusNextPrevChild(next) : false;
  }

  // Bars given while the window was hidden (a document window waiting in
  // its frame for its first showing) are laid out when it shows: the area
  // places them only while shown, and a first showing at the size the
  // window already had brings no resize to place them then.
  void showEvent(QShowEvent* event) override {
    QAbstractScrollArea::showEvent(event);
    setViewportMargins(viewportMargins());
  }

  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    ensure_store();
    // The receiver lays the window out from the records: not in the middle
    // of a piece of work that is changing them.
    if (event_pump_in_busy_turn())
      size_held = true;
    else if (receiver)
      receiver->host_size();
  }

  void paintEvent(QPaintEvent* event) override {
    paint_invalid(event->region());
    QPainter p(viewport());
    for (const QRect& r : event->region()) p.drawImage(r.topLeft(), store, r);
    p.setClipRegion(event->region());
    paint_overlay(p);
    p.setClipping(false);
    if (caret_shown && caret_height > 0) {
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      p.fillRect(caret_rect(), Qt::black);
    }
    match_side_strips();
  }

  // The strips beside the client area (set_side_margins) take the colour
  // of the client area's bottom left corner, the box's own ground.
  void match_side_strips() {
    if (store.isNull() || (viewportMargins().left() == 0 && viewportMargins().right() == 0)) return;
    const QColor ground = QColor::fromRgb(store.pixel(0, store.height() - 1));
    if (palette().color(QPalette::Window) == ground) return;
    QPalette shown = palette();
    shown.setColor(QPalette::Window, ground);
    setPalette(shown);
  }

  void mousePressEvent(QMouseEvent* e) override { mouse(e, e->button() == Qt::RightButton ? HostWindowReceiver::Mouse::kRightDown : HostWindowReceiver::Mouse::kLeftDown); }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    mouse(e, e->button() == Qt::RightButton ? HostWindowReceiver::Mouse::kRightDouble
                                            : HostWindowReceiver::Mouse::kLeftDouble);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    mouse(e, e->button() == Qt::RightButton ? HostWindowReceiver::Mouse::kRightUp : HostWindowReceiver::Mouse::kLeftUp);
  }
  void mouseMoveEvent(QMouseEvent* e) override { mouse(e, HostWindowReceiver::Mouse::kMove); }

  // The wheel scrolls as the bar's arrows would, the desktop's lines a
  // notch, whether or not the window shows the bar (a database window's
  // page and list scroll so); a sideways turn scrolls across.
  void wheelEvent(QWheelEvent* e) override {
    if (!receiver) {
      QAbstractScrollArea::wheelEvent(e);
      return;
    }
    const QPoint delta = e->angleDelta();
    for (int bar : {1, 0}) {
      int& eighths = wheel_eighths_[bar];
      eighths += bar == 1 ? delta.y() : delta.x();
      const int notches = eighths / 120;
      eighths -= notches * 120;
      const int lines = notches * std::max(1, QApplication::wheelScrollLines());
      for (int i = 0; i < std::abs(lines) && receiver; ++i)
        receiver->host_scroll(bar, lines > 0 ? HostWindowReceiver::kLineUp : HostWindowReceiver::kLineDown, 0);
    }
    e->accept();
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (controls && controls->key(e)) return;  // Return and Escape of a dialogue box
    const QString text = e->text();
    if (text.isEmpty() || !receiver) {
      QAbstractScrollArea::keyPressEvent(e);
      return;
    }
    type_text(text);
  }

  // Text composed by an input method (dead keys, compose sequences) is
  // typed as key text is.
  void inputMethodEvent(QInputMethodEvent* e) override {
    if (receiver && !e->commitString().isEmpty()) type_text(e->commitString());
    e->accept();
  }
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
    switch (query) {
      case Qt::ImEnabled: return receiver != nullptr;
      case Qt::ImCursorRectangle: return caret_rect();
      case Qt::ImHints: return int(Qt::ImhNoPredictiveText);
      default: return QAbstractScrollArea::inputMethodQuery(query);
    }
  }
  void focusInEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusInEvent(e);
    if (receiver) receiver->host_focus(true);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusOutEvent(e);
    if (receiver) receiver->host_focus(false);
  }
  void changeEvent(QEvent* e) override {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && receiver) receiver->host_activate(isActiveWindow());
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the program decides
    if (receiver) receiver->host_close();
  }

  // Files from the file manager: local files only, the first one counts.
  void dragEnterEvent(QDragEnterEvent* e) override {
    QList<QUrl> urls;
    if (receiver && first_local_file(e->mimeData(), &urls)) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    QList<QUrl> urls;
    if (receiver && first_local_file(e->mimeData(), &urls)) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    QList<QUrl> urls;
    const QUrl* url = first_local_file(e->mimeData(), &urls);
    if (!receiver || !url) return;
    HostDrop drop;
    drop.has_file = true;
    drop.name_fits = qt_to_latin1(url->toLocalFile(), &drop.name);
    const QPoint p = e->position().toPoint();
    drop.x = p.x();
    drop.y = p.y();
    drop.in_client = viewport()->rect().contains(p);
    e->acceptProposedAction();
    receiver->host_drop(drop);
  }

 private:
  // Typed text: each character Latin-1 holds becomes a key press; one it
  // cannot hold is refused with the receiver's message (a beep when it has
  // none), never dropped silently.
  void type_text(const QString& text) {
    std::vector<int32_t> codes;
    for (char32_t c : text.toUcs4()) {
      if (c > 0xFF) {
        if (!receiver || !receiver->host_refused_character(uint32_t(c))) QApplication::beep();
        continue;
      }
      codes.push_back(int32_t(c));
    }
    if (codes.empty() || !receiver) return;
    // A compressed burst: the first character is posted with the rest
    // typed ahead, for the handler to gather; what it leaves follows in turn
    // (nothing queued is dropped, even when a handler runs a nested loop).
    for (size_t i = 1; i < codes.size(); ++i) typeahead_push(codes[i]);
    receiver->host_character(codes[0]);
    for (int32_t code = 0; receiver && typeahead_pop(&code);) receiver->host_character(code);
  }

  void mouse(QMouseEvent* e, HostWindowReceiver::Mouse m) {
    if (!receiver) return;
    const QPoint p = e->position().toPoint();
    receiver->host_mouse(m, key_flags(e->buttons(), e->modifiers()), p.x(), p.y());
  }

  QtHostWindow* owner_;
};

// The frame of an editor window.
class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(QtHostWindow* owner) : QWidget(nullptr, Qt::Window), owner_(owner) {
    setAttribute(Qt::WA_ShowWithoutActivating);
  }
  QtHostWindow* owner() const { return owner_; }
  HostWindowReceiver* receiver = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (receiver) receiver->host_size();
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (receiver) receiver->host_close();
  }

 private:
  QtHostWindow* owner_;
};

// The smallest frame of a document window that is still of use: its title,
// a few lines and the tool column.
constexpr int kUsableFrameWidth = 200, kUsableFrameHeight = 120;

// A maximised or minimised frame keeps the place the program last gave its
// window, and takes it when it is shown normally again; without one, or
// with one too small to use or outside its area, it takes three quarters
// of its area at the area's top left.  (The frame's own memory would be the
// place it had before it was maximised, which may be the small box of its
// window's first opening.)
class NormalGeometry : public QObject {
 public:
  explicit NormalGeometry(QMdiSubWindow* frame) : QObject(frame), frame_(frame) { frame->installEventFilter(this); }
  QRect wanted;

  static QRect usable(const QRect& r, const QSize& room) {
    if (room.width() <= 0 || room.height() <= 0) return r;
    const QRect area(QPoint(0, 0), room);
    const QSize least = QSize(kUsableFrameWidth, kUsableFrameHeight).boundedTo(room);
    if (!r.isValid() || r.width() < least.width() || r.height() < least.height() || !area.intersects(r) ||
        !area.contains(r.topLeft()))
      return QRect(QPoint(0, 0), room * 3 / 4);
    return QRect(r.topLeft(), r.size().boundedTo(room));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == frame_ && event->type() == QEvent::WindowStateChange) {
      const auto* change = static_cast<QWindowStateChangeEvent*>(event);
      const Qt::WindowStates away = Qt::WindowMaximized | Qt::WindowMinimized;
      if ((change->oldState() & away) && !(frame_->windowState() & away)) {
        // After the frame's own restoring, which follows this event.
        QTimer::singleShot(0, frame_, [this] {
          if (frame_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) return;
          const QSize room = frame_->parentWidget() ? frame_->parentWidget()->size() : QSize();
          const QRect r = usable(wanted.isValid() ? wanted : frame_->geometry(), room);
          if (r != frame_->geometry()) frame_->setGeometry(r);
        });
      }
    }
    return false;
  }

 private:
  QMdiSubWindow* frame_;
};

void keep_normal_geometry(QMdiSubWindow* frame, const QRect& wanted) {
  NormalGeometry* keeper = nullptr;
  for (QObject* child : frame->children())
    if ((keeper = dynamic_cast<NormalGeometry*>(child))) break;
  if (!keeper) keeper = new NormalGeometry(frame);
  keeper->wanted = wanted;
}

class QtHostWindow : public HostWindow {
 public:
  QtHostWindow(Kind kind, const char* resource_name) : kind_(kind), name_(resource_name ? resource_name : "") {}
  ~QtHostWindow() override {
    if (area_ && area_->outside.isActive()) area_->outside.end();
    const bool was_active = widget_ && widget_->isWindow() && widget_->isVisible() && widget_->isActiveWindow();
    // Panes held inside this window belong to windows of their own: they
    // leave it, hidden, rather than go with its widget.
    if (widget_)
      for (QObject* child : widget_->children())
        if (auto* pane = dynamic_cast<EmulatedArea*>(child); pane && pane->owner() != this) {
          pane->hide();
          pane->setParent(nullptr, pane->owner()->top_level_flags());
        }
    delete widget_.data();
    if (was_active) give_back_keys();
  }

  Kind kind() const override { return kind_; }
  bool exists() const override { return !widget_.isNull(); }
  bool stands_alone() const override { return widget_ && widget_->isWindow() && !child_frame(); }

  bool create() override {
    if (widget_) return true;
    qt_application();
    if (kind_ == Kind::kFrame) {
      auto* frame = new FrameWidget(this);
      frame->receiver = receiver_;
      frame_ = frame;
      widget_ = frame;
    } else {
      const Qt::WindowFlags flags = kind_ == Kind::kDialogue ? Qt::Dialog : Qt::Window;
      area_ = new EmulatedArea(this, flags);
      area_->receiver = receiver_;
      widget_ = area_;
      apply_decorations();
    }
    widget_->setObjectName(qt_from_latin1(name_.c_str()));
    if (!title_.empty()) widget_->setWindowTitle(qt_from_latin1(title_.c_str()));
    return true;
  }

  PixelRect client_rect() const override {
    if (!widget_) return {};
    const QWidget* client = area_ ? area_->viewport() : widget_.data();
    const QPoint tl = client->mapToGlobal(QPoint(0, 0));
    return {tl.x(), tl.y(), tl.x() + client->width(), tl.y() + client->height()};
  }

  PixelRect outer_rect() const override {
    if (!widget_) return {};
    if (QMdiSubWindow* f = child_frame()) {
      const QPoint tl = f->mapToGlobal(QPoint(0, 0));
      return {tl.x(), tl.y(), tl.x() + f->width(), tl.y() + f->height()};
    }
    if (widget_->isWindow()) return to_pixel_rect(widget_->frameGeometry());
    const QPoint tl = widget_->mapToGlobal(QPoint(0, 0));
    return {tl.x(), tl.y(), tl.x() + widget_->width(), tl.y() + widget_->height()};
  }

  void place(const PixelRect& client, HostWindow* behind, bool was_closed) override {
    if (!widget_) return;
    if (kind_ == Kind::kFrame) keep_with_main_window();
    // The widget's own edges around its client area: frame and scroll bars.
    int l = 0, t = 0, r = 0, b = 0;
    if (area_) {
      const int fw = area_->frameWidth();
      l = t = r = b = fw;
      if (area_->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        r += area_->verticalScrollBar()->sizeHint().width();
      if (area_->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        b += area_->horizontalScrollBar()->sizeHint().height();
    }
    QPoint at(client.left - l, client.top - t);
    if (QMdiSubWindow* f = child_frame()) {
      place_child_frame(f, at, QSize(client.right - client.left + l + r, client.bottom - client.top + t + b));
      return;
    }
    if (QWidget* parent = widget_->parentWidget(); parent && !widget_->isWindow()) at = parent->mapFromGlobal(at);
    QRect wanted(at, QSize(client.right - client.left + l + r, client.bottom - client.top + t + b));
    wanted = room_for_title(wanted);
    if (widget_->isWindow() && !widget_->isVisible() && !(widget_->windowFlags() & Qt::FramelessWindowHint)) {
      if (!shown_before_) wanted = over_main_window(wanted);
      wanted = on_screen(wanted);
    }
    fix_dialogue_size(wanted.size());
    widget_->setGeometry(wanted);
    if (!widget_->isVisible()) {
      belong_to_main_window();
      widget_->show();
      // A titled box the person opened is the window they work in next:
      // it becomes the active window, so that its keys (a password, Tab,
      // Escape) reach it.  Shown by the program under a window manager it
      // was otherwise left inactive behind the main window's focus.
      if (kind_ == Kind::kDialogue && (decorations_ & kCaption) && widget_->isWindow()) widget_->activateWindow();
    }
    shown_before_ = true;
    auto* other = dynamic_cast<QtHostWindow*>(behind);
    if (other && other->widget_ && other->widget_->parentWidget() == widget_->parentWidget())
      widget_->stackUnder(other->widget_);
    else
      widget_->raise();
    if (area_) area_->ensure_store();
  }

  void hide() override {
    if (QMdiSubWindow* f = child_frame()) f->hide();
    const bool was_active = widget_ && widget_->isWindow() && widget_->isActiveWindow();
    if (widget_) widget_->hide();
    if (was_active) give_back_keys();
  }
  bool visible() const override {
    // A window held in a frame that waits to be shown counts as shown.
    if (QMdiSubWindow* f = child_frame()) return !widget_->isHidden() && (f->isVisible() || frame_waiting(f));
    return widget_ && widget_->isVisible();
  }

  void scroll_by(int32_t dx, int32_t dy) override {
    if (!area_) return;
    scroll_rect(PixelRect{0, 0, area_->viewport()->width(), area_->viewport()->height()}, dx, dy);
    if (area_->controls) area_->controls->scroll(dx, dy);
  }

  void scroll_beside(int32_t left, int32_t dx, int32_t dy) override {
    if (!area_) return;
    scroll_rect(PixelRect{left, 0, std::max(left, area_->viewport()->width()), area_->viewport()->height()}, dx, dy);
  }

  void scroll_rect(const PixelRect& clip, int32_t dx, int32_t dy) override {
    if (!area_ || (dx == 0 && dy == 0)) return;
    area_->ensure_store();
    const QRect c = to_qrect(clip).intersected(area_->store.rect());
    if (c.isEmpty()) return;
    const QImage copy = area_->store.copy(c);
    // The store takes one painter at a time: while a paint or drawing
    // outside a paint holds it, the copy goes through that painter (a second
    // one would draw nothing, and the picture would not move).
    QPainter* held = area_->painting ? area_->painting : area_->outside.isActive() ? &area_->outside : nullptr;
    if (held) {
      held->save();
      held->resetTransform();
      held->setClipRect(c);
      held->setCompositionMode(QPainter::CompositionMode_Source);
      held->drawImage(c.topLeft() + QPoint(dx, dy), copy);
      held->restore();
    } else {
      QPainter p(&area_->store);
      p.setClipRect(c);
      p.drawImage(c.topLeft() + QPoint(dx, dy), copy);
    }
    // Invalid parts move with the pixels; what was uncovered must be drawn.
    const QRegion moved_invalid = area_->invalid.intersected(c).translated(dx, dy).intersected(c);
    area_->invalid = area_->invalid.subtracted(c) + moved_invalid;
    area_->invalid += QRegion(c).subtracted(QRegion(c.translated(dx, dy)));
    area_->viewport()->update(c);
  }

  void invalidate(const PixelRect& r) override {
    if (!area_) return;
    const QRect q = to_qrect(r).intersected(QRect(QPoint(0, 0), area_->viewport()->size()));
    if (q.isEmpty()) return;
    area_->invalid += q;
    area_->viewport()->update(q);
  }

  void refresh() override {
    if (!area_) return;
    area_->invalid += QRect(QPoint(0, 0), area_->viewport()->size());
    area_->viewport()->update();
  }

  void set_pane_parent(HostWindow* parent) override {
    if (!widget_) return;
    auto* p = dynamic_cast<QtHostWindow*>(parent);
    const bool shown = widget_->isVisible();
    if (p && p->widget_) {
      widget_->setParent(p->widget_, Qt::Widget);
    } else {
      widget_->setParent(nullptr, top_level_flags());
    }
    if (shown) widget_->show();
  }

  void set_receiver(HostWindowReceiver* receiver) override {
    receiver_ = receiver;
    if (area_) area_->receiver = receiver;
    if (auto* f = dynamic_cast<FrameWidget*>(frame_.data())) f->receiver = receiver;
  }

  void set_decorations(uint32_t d) override {
    decorations_ = d;
    apply_decorations();
  }

  void set_title(const char* text) override {
    title_ = text ? text : "";
    if (widget_) widget_->setWindowTitle(qt_from_latin1(title_.c_str()));
  }

  void repaint_now() override {
    if (!area_ || area_->invalid.isEmpty()) return;
    if (area_->isVisible())
      area_->viewport()->repaint(area_->invalid);
    else
      area_->paint_invalid(area_->invalid);
  }

  DeviceContext* begin_drawing() override {
    if (!area_) return nullptr;
    if (area_->painting) return area_->paint_device.get();
    if (area_->outside.isActive()) return area_->outside_device.get();
    area_->ensure_store();
    area_->outside.begin(&area_->store);
    area_->outside_device = std::make_unique<PainterDevice>(&area_->outside, QRegion(area_->store.rect()));
    return area_->outside_device.get();
  }

  void end_drawing(const PixelRect* shown) override {
    if (!area_ || !area_->outside.isActive()) return;
    area_->outside_device.reset();
    area_->outside.end();
    // Copies the store out where it was drawn, and where paints waited for
    // the drawing to end.
    if (shown)
      area_->viewport()->update(QRegion(to_qrect(*shown)) + area_->invalid);
    else
      area_->viewport()->update();
  }

  bool save_image(const char* path) override {
    if (!area_) return false;
    area_->paint_invalid(QRegion(QRect(QPoint(0, 0), area_->viewport()->size())));
    // A dialogue box's controls are widgets of their own, drawn over the store.
    if ((area_->controls && area_->controls->any()) ||
        !area_->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty())
      return area_->viewport()->grab().save(QString::fromLocal8Bit(path), "PNG");
    bool shown = false;
    for (const std::vector<QRect>& layer : area_->overlay) shown = shown || !layer.empty();
    if (!shown) return area_->store.save(QString::fromLocal8Bit(path), "PNG");
    QImage seen = area_->store.copy();
    {
      QPainter p(&seen);
      area_->paint_overlay(p);
    }
    return seen.save(QString::fromLocal8Bit(path), "PNG");
  }

  void set_overlay(int layer, const std::vector<PixelRect>& boxes) override {
    if (!area_) return;
    std::vector<QRect> rects;
    rects.reserve(boxes.size());
    for (const PixelRect& b : boxes)
      if (!b.empty()) rects.push_back(to_qrect(b));
    area_->set_overlay(layer, std::move(rects));
  }

  void set_scroll_bar(int bar, int32_t minimum, int32_t maximum, int32_t page, int32_t position) override {
    if (!area_ || bar < 0 || bar > 1) return;
    QScrollBar* sb = bar == 0 ? area_->horizontalScrollBar() : area_->verticalScrollBar();
    const QSignalBlocker block(sb);
    const int32_t top = std::max(minimum, maximum - std::max(page, 0) + 1);
    sb->setRange(minimum, top);
    sb->setPageStep(std::max(page, 1));
    sb->setSingleStep(16);
    area_->bar_position[bar] = std::clamp(position, minimum, top);
    sb->setValue(area_->bar_position[bar]);
  }

  void show_scroll_bar(int bar, bool shown) override {
    if (!area_) return;
    const Qt::ScrollBarPolicy policy = shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (bar == 0)
      area_->setHorizontalScrollBarPolicy(policy);
    else
      area_->setVerticalScrollBarPolicy(policy);
  }

  void enable_scroll_bar(int bar, bool enabled) override {
    if (area_) (bar == 0 ? area_->horizontalScrollBar() : area_->verticalScrollBar())->setEnabled(enabled);
  }

  void caret_create(int32_t height) override {
    if (!area_) return;
    caret_update();
    area_->caret_height = height;
    area_->caret_shown = false;
  }
  void caret_destroy() override {
    if (!area_) return;
    caret_update();
    area_->caret_height = 0;
    area_->caret_shown = false;
  }
  void caret_move(int32_t x, int32_t y) override {
    if (!area_) return;
    caret_update();
    area_->caret_at = QPoint(x, y);
    caret_update();
  }
  void caret_show(bool shown) override {
    if (!area_) return;
    area_->caret_shown = shown;
    caret_update();
  }

  void set_focus() override {
    if (widget_) widget_->setFocus(Qt::OtherFocusReason);
  }
  bool has_focus() const override { return widget_ && widget_->hasFocus(); }
  void activate() override {
    if (!widget_) return;
    QWidget* top = widget_->window();
    top->raise();
    top->activateWindow();
  }

  void capture_mouse(bool captured) override {
    if (!area_) return;
    if (captured)
      area_->viewport()->grabMouse();
    else
      area_->viewport()->releaseMouse();
  }

  DialogueControls* controls() override {
    if (kind_ != Kind::kDialogue || !area_) return nullptr;
    if (!area_->controls) area_->controls = std::make_unique<QtDialogueControls>(area_);
    return area_->controls.get();
  }
  int32_t control_at(int32_t x, int32_t y) const override {
    return area_ && area_->controls ? area_->controls->at(x, y) : -1;
  }
  bool has_control(int32_t icon) const override { return area_ && area_->controls && area_->controls->exists(icon); }

  QWidget* widget() const { return widget_.data(); }
  EmulatedArea* area() const { return area_.data(); }

 private:
  void caret_update() {
    if (area_ && area_->caret_height > 0) area_->viewport()->update(area_->caret_rect());
  }

  void apply_decorations() {
    if (!area_) return;
    area_->setFrameShape(kind_ == Kind::kFooter || (decorations_ & kBorder) ? QFrame::Box : QFrame::NoFrame);
    area_->setFrameShadow(QFrame::Plain);
    area_->setLineWidth(1);
    area_->setVerticalScrollBarPolicy((decorations_ & kVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area_->setHorizontalScrollBarPolicy((decorations_ & kHScroll) ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
    if (widget_ && widget_->isWindow() && widget_->windowFlags() != top_level_flags()) {
      const bool shown = widget_->isVisible();
      widget_->setWindowFlags(top_level_flags());
      if (shown) widget_->show();
    }
  }

  // A dialogue box of its own without a size icon has the size the program
  // gives it and no other: the window manager offers no resizing (nor
  // maximising) for it.
  void fix_dialogue_size(const QSize& size) {
    if (!widget_ || kind_ != Kind::kDialogue || !widget_->isWindow()) return;
    if (decorations_ & kResizable) {
      widget_->setMinimumSize(0, 0);
      widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (decorations_ & kCaption) {
      widget_->setFixedSize(size);
    }
  }

  // The window-system flags of the window standing alone: a dialogue box
  // with a title bar is a dialogue; one without (a list dropped down from a
  // frame, a tool box) gets no frame from the window manager, as on the
  // desktop it was made for, and stays in front of the program's windows;
  // other windows are windows.  Whether it takes the focus is kept.
  Qt::WindowFlags top_level_flags() const {
    const Qt::WindowFlags kept = widget_ ? widget_->windowFlags() & Qt::WindowDoesNotAcceptFocus : Qt::WindowFlags();
    if (kind_ != Kind::kDialogue) return Qt::Window | kept;
    // A dialogue box's title bar offers to close it, nothing else: no
    // minimise or maximise button (a window manager that keeps one for
    // every window, as some do for minimise, shows it disabled where it
    // can: a box of fixed size cannot be maximised, fix_dialogue_size).
    if (decorations_ & kCaption)
      return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowCloseButtonHint | kept;
    return Qt::Tool | Qt::FramelessWindowHint | kept;
  }

  Kind kind_;
  std::string name_;
  std::string title_;
  uint32_t decorations_ = 0;
  bool shown_before_ = false;  // placed and shown at least once
  HostWindowReceiver* receiver_ = nullptr;
  QPointer<QWidget> widget_;
  QPointer<EmulatedArea> area_;
  QPointer<QWidget> frame_;

  // The child frame of the main window's MDI area that holds this window
  // as its contents, or null.
  QMdiSubWindow* child_frame() const {
    auto* f = widget_ ? qobject_cast<QMdiSubWindow*>(widget_->parentWidget()) : nullptr;
    return f && f->widget() == widget_ ? f : nullptr;
  }
  // A box of fixed size narrower than its title (the print box's "Print to
  // PDF file: 48 pages") is made wide enough to show it, so that the window
  // manager does not cut the title short: the box grows by an empty strip
  // on each side of its client area, which keeps the size and place the
  // program gave it (the strips are the box's own background).  `r` is
  // the widget's rectangle around the client area; the result is the
  // widget's.
  QRect room_for_title(const QRect& r) {
    if (!area_ || kind_ != Kind::kDialogue || !widget_->isWindow() || child_frame()) return r;
    int extra = 0;
    if ((decorations_ & kCaption) && !(decorations_ & (kResizable | kVScroll | kHScroll)) && !title_.empty()) {
      QFont font = QApplication::font();
      font.setBold(true);
      // The window manager's buttons and icon beside the title: a title
      // bar's height each, and a margin.
      const int bar = widget_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, widget_);
      const int needed = QFontMetrics(font).horizontalAdvance(qt_from_latin1(title_.c_str())) + 4 * bar + 16;
      extra = std::max(0, needed - r.width());
    }
    const int left = extra / 2, right = extra - extra / 2;
    const QMargins kept = area_->side_margins();
    if (kept.left() != left || kept.right() != right) area_->set_side_margins(left, right);
    return r.adjusted(-left, 0, right, 0);
  }

  // A dialogue box with a title bar opens, the first time it is shown,
  // centred over the program's main window: the place its template names
  // was chosen for another screen and would put it in a corner, away from
  // what the person is looking at.  Shown again, it goes where the program
  // puts it (where it was last, or where the person moved it).  A box
  // without a title bar (a list dropped down from a frame, a tool box), a
  // pane and a document window go where they are put; so does every box
  // while the main window is not shown (nothing to centre it over).
  QRect over_main_window(const QRect& r) const {
    if (kind_ != Kind::kDialogue || !(decorations_ & kCaption)) return r;
    const QWidget* main = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top != widget_ && qobject_cast<QMainWindow*>(top) && top->isVisible() && !top->isMinimized()) {
        main = top;
        break;
      }
    if (!main) return r;
    // The window manager's title bar goes above the box: the box and its
    // title bar together are centred.
    const int title = widget_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, widget_);
    const QPoint centre = main->frameGeometry().center();
    return QRect(QPoint(centre.x() - r.width() / 2, centre.y() - (r.height() + title) / 2 + title), r.size());
  }

  // A dialogue box with a title bar belongs to the program's main window
  // while that is shown: the window manager keeps it in front of the main
  // window (its transient), centres it there and hides it with it, rather
  // than treating it as a window of the program at large.
  // A box that goes while it is the active window (Escape, its close
  // icon, a choice) hands the keys back to the window in front of the
  // program, the main window, whose own focus widget (the work area with
  // the caret) takes them again.  Left alone, no window is active until the
  // person clicks one, and keys reach nothing.
  static void give_back_keys() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible()) return;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<QMainWindow*>(top) && top->isVisible()) {
        top->activateWindow();
        if (QWidget* focus = top->focusWidget()) focus->setFocus(Qt::ActiveWindowFocusReason);
        return;
      }
  }

  void belong_to_main_window() {
    if (kind_ != Kind::kDialogue || !(decorations_ & kCaption) || !widget_->isWindow()) return;
    QWidget* main = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top != widget_ && qobject_cast<QMainWindow*>(top) && top->isVisible()) {
        main = top;
        break;
      }
    if (!main || !main->windowHandle()) return;
    widget_->winId();  // the window-system window, to name its owner
    if (QWindow* own = widget_->windowHandle(); own && own->transientParent() != main->windowHandle())
      own->setTransientParent(main->windowHandle());
  }

  // A window of its own with a title bar that is being shown lies on the
  // screen, its title bar too, whatever place it was given (a template's
  // place on a larger screen, a place kept from before): moved in, and made
  // smaller only when the screen is smaller than it.  (A window without one
  // goes where it is put: a list dropped down from a frame follows it.)
  QRect on_screen(const QRect& r) const {
    QScreen* screen = QGuiApplication::screenAt(r.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return r;
    const int title = widget_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, widget_);
    const QRect room = screen->availableGeometry().adjusted(0, title, 0, 0);
    if (room.isEmpty() || room.contains(r)) return r;
    const QSize size = r.size().boundedTo(room.size());
    const int x = std::clamp(r.x(), room.left(), room.left() + room.width() - size.width());
    const int y = std::clamp(r.y(), room.top(), room.top() + room.height() - size.height());
    return QRect(QPoint(x, y), size);
  }

  // An editor's frame is a window of its own that belongs to the program's
  // main window: the window manager keeps it in front of the main window
  // (a transient of it, as a dialogue is) and hides it with it, so that a
  // click on the main window never buries it.  It keeps its title bar's
  // buttons.
  void keep_with_main_window() {
    if (!widget_->isWindow() || widget_->parentWidget()) return;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top != widget_ && qobject_cast<QMainWindow*>(top) && top->isVisible()) {
        // Kept like a dialogue, it is still one of the program's own
        // windows: the program's keys (the function keys among them)
        // reach it as they reach the main window, and it is not made a
        // plain dialogue box (platform/qt/plain_dialogue.h).
        widget_->setProperty(kProgramWindowProperty, true);
        widget_->setParent(top, (widget_->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        return;
      }
  }

  // A frame made hidden that the program shows later (property "qb_waiting").
  static bool frame_waiting(const QMdiSubWindow* f) { return f->property("qb_waiting").toBool(); }

  // The frame moves and sizes so that the window's widget takes `outer`
  // (screen pixels); it stays within its area's top left, and is shown
  // unless it waits.  Property "qb_placing" tells the frame's own handlers
  // that the program, not the user, moved it.
  void place_child_frame(QMdiSubWindow* f, const QPoint& at, const QSize& outer) {
    f->ensurePolished();
    const QRect inner = f->contentsRect();
    const QSize extra = f->size() - inner.size();
    QPoint pos = at - inner.topLeft();
    QSize size = outer + extra;
    if (QWidget* area = f->parentWidget()) {
      pos = area->mapFromGlobal(pos);
      // A frame not shown yet takes the area's next place, whatever screen
      // place its window's template names.
      if (frame_waiting(f)) pos = cascade_place(f);
      // Within the area: moved up and left first, then made smaller.  (An
      // area not shown yet has no size of its own to go by.)
      const QSize room = area->size();
      if (area->isVisible() && room.width() > 0 && room.height() > 0) {
        if (frame_waiting(f)) {
          const QRect usable = NormalGeometry::usable(QRect(pos, size), room);
          pos = usable.topLeft();
          size = usable.size();
        }
        pos.setX(std::min(pos.x(), room.width() - size.width()));
        pos.setY(std::min(pos.y(), room.height() - size.height()));
        size = size.boundedTo(room);
      }
    }
    pos.setX(std::max(pos.x(), 0));
    pos.setY(std::max(pos.y(), 0));
    f->setProperty("qb_placing", true);
    keep_normal_geometry(f, QRect(pos, size));
    if (!(f->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) f->setGeometry(QRect(pos, size));
    if (widget_->isHidden()) widget_->show();
    if (!frame_waiting(f) && !f->isVisible()) f->show();
    f->raise();
    f->setProperty("qb_placing", false);
    if (area_) area_->ensure_store();
  }

  // The top left of a new frame: a title bar's step down and right of the
  // frame shown before it, from the area's top left.
  static QPoint cascade_place(const QMdiSubWindow* f) {
    int shown = 0;
    for (QObject* sibling : f->parentWidget()->children())
      if (auto* other = qobject_cast<QMdiSubWindow*>(sibling); other && other != f && other->isVisible()) ++shown;
    const int step = std::max(f->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, f), 16);
    return QPoint(step * (shown % 8), step * (shown % 8));
  }
};

EmulatedArea::EmulatedArea(QtHostWindow* owner, Qt::WindowFlags flags) : owner_(owner) {
  setWindowFlags(flags);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_KeyCompression);
  // Composed characters (dead keys, compose) arrive through the input method.
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setMouseTracking(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int a) { on_bar_action(0, a); });
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int a) { on_bar_action(1, a); });
}

}  // namespace

std::unique_ptr<HostWindow> qt_host_window_factory(HostWindow::Kind kind, const char* resource_name, bool,
                                                   int32_t) {
  auto w = std::make_unique<QtHostWindow>(kind, resource_name);
  // Editor windows, frames and views exist from the start; a dialogue's is
  // made when it opens.
  if (kind != HostWindow::Kind::kDialogue && !w->create()) return nullptr;
  return w;
}

HostWindow* qt_host_window_at(int32_t x, int32_t y) {
  if (!qt_application_exists()) return nullptr;
  for (QWidget* w = QApplication::widgetAt(x, y); w; w = w->parentWidget()) {
    if (auto* area = dynamic_cast<EmulatedArea*>(w)) {
      const QPoint local = area->viewport()->mapFromGlobal(QPoint(x, y));
      return area->viewport()->rect().contains(local) ? area->owner() : nullptr;
    }
  }
  return nullptr;
}

bool qt_host_window_painting() { return g_paints_under_way > 0; }

void qt_host_windows_draw_held() {
  for (QWidget* w : QApplication::allWidgets()) {
    auto* area = dynamic_cast<EmulatedArea*>(w);
    if (!area) continue;
    if (area->size_held) {
      area->size_held = false;
      if (area->receiver) area->receiver->host_size();
    }
    if (!area->invalid.isEmpty()) area->viewport()->update(area->invalid);
  }
}

QWidget* qt_host_widget(HostWindow* window) {
  auto* w = dynamic_cast<QtHostWindow*>(window);
  return w ? w->widget() : nullptr;
}
