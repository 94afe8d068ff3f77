/*
 * Lets the user pick a database from a tree of network places and returns its path. Each listing
 * runs on its own thread, and its answer is queued back to the dialogue's thread, so the tree is
 * touched on that thread alone. Opening an item leads to load, then ask, then answered, which
 * finds the item again by its path, since it may have gone in the meantime. Items carry their
 * path, kind and loaded mark as data roles, and lines of plain text are told apart by kNoKind.
 */
#include "platform/qt/network_places_qt.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <thread>
#include <vector>

#include "platform/qt/latin1.h"

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
// Unset on a new item, which reads as false: its children have not been asked for yet.
constexpr int kLoadedRole = Qt::UserRole + 2;
// Has to be stored explicitly, because a role that was never set reads as 0 and not as -1.
constexpr int kNoKind = -1;  // a line of text: nothing to open

QString shown(const std::string& latin1) { return qt_from_latin1(latin1.data(), latin1.size()); }

class PlacesDialogue : public QDialog {
 public:
  PlacesDialogue(QWidget* parent, const NetworkPlaces& places) : QDialog(parent), places_(places) {
    setWindowTitle(shown(places.title));
    auto* layout = new QVBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("networkPlaces"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setMinimumSize(420, 280);
    layout->addWidget(tree_);
    auto* look_row = new QHBoxLayout;
    auto* label = new QLabel(shown(places.look_on), this);
    look_on_ = new QLineEdit(this);
    look_on_->setObjectName(QStringLiteral("lookOn"));
    label->setBuddy(look_on_);
    auto* look = new QPushButton(shown(places.look), this);
    // Otherwise Return in the edit could also press a button of the dialogue, on top of the
    // returnPressed handler.
    look->setAutoDefault(false);
    look_row->addWidget(label);
    look_row->addWidget(look_on_, 1);
    look_row->addWidget(look);
    layout->addLayout(look_row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    open_ = new QPushButton(tr("Open"), this);
    open_->setObjectName(QStringLiteral("openPlace"));
    open_->setAutoDefault(false);
    open_->setEnabled(false);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    buttons->addWidget(open_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(open_, &QPushButton::clicked, this, [this] { choose(tree_->currentItem()); });
    connect(look, &QPushButton::clicked, this, [this] { look_on(); });
    connect(look_on_, &QLineEdit::returnPressed, this, [this] { look_on(); });
    // Expanding is the one trigger for listing an item, whether the user or setExpanded does it;
    // load itself turns away repeats.
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { load(item); });
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
      if (!item) return;
      if (item->data(0, kKindRole).toInt() == NetworkPlace::kDatabase) choose(item);
      else if (item->data(0, kKindRole).toInt() != kNoKind) item->setExpanded(!item->isExpanded());
    });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
      open_->setEnabled(item && item->data(0, kKindRole).toInt() == NetworkPlace::kDatabase);
    });

    // The stations come first; each station's shares and each folder's
    // entries are asked for when it is opened.
    auto* waiting = new QTreeWidgetItem(tree_, QStringList(shown(places.looking)));
    waiting->setData(0, kKindRole, kNoKind);
    ask(std::string(), true);
    tree_->setFocus(Qt::OtherFocusReason);
  }

  ~PlacesDialogue() override {
    // Workers use this dialogue, and a std::thread destroyed unjoined ends the program. Closing
    // therefore waits for listings still running; answers still queued by then are dropped with
    // the QObject.
    for (std::thread& t : workers_) t.join();
  }

  const std::string& chosen() const { return chosen_; }

 private:
  // Lists `path` on a thread of its own; the answer is put in the tree on
  // this one, when the item it belongs to is still there.
  void ask(const std::string& path, bool top) {
    // Copied here so that the thread calls its own function object and does not read places_.
    auto list = places_.list;
    workers_.emplace_back([this, list, path, top] {
      auto error = std::make_shared<std::string>();
      auto found = std::make_shared<std::vector<NetworkPlace>>(list(path, error.get()));
      QMetaObject::invokeMethod(
          this, [this, found, error, path, top] { answered(path, top, *found, *error); }, Qt::QueuedConnection);
    });
  }

  // Searches the whole tree with an explicit stack, passing over text lines, which have no path.
  // Null means the item has gone or was never added.
  QTreeWidgetItem* item_of(const std::string& path) {
    const QString p = shown(path);
    std::vector<QTreeWidgetItem*> pending;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) pending.push_back(tree_->topLevelItem(i));
    while (!pending.empty()) {
      QTreeWidgetItem* it = pending.back();
      pending.pop_back();
      if (it->data(0, kKindRole).toInt() != kNoKind && it->data(0, kPathRole).toString() == p) return it;
      for (int i = 0; i < it->childCount(); ++i) pending.push_back(it->child(i));
    }
    return nullptr;
  }

  QTreeWidgetItem* add(QTreeWidgetItem* parent, const NetworkPlace& place) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, shown(place.name));
    item->setData(0, kPathRole, shown(place.path));
    item->setData(0, kKindRole, static_cast<int>(place.kind));
    // The arrow is shown before any children exist, so that the user can open the item and so
    // cause it to be listed.
    if (place.kind != NetworkPlace::kDatabase) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
  }

  void text_line(QTreeWidgetItem* parent, const std::string& text) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, shown(text));
    item->setData(0, kKindRole, kNoKind);
  }

  void answered(const std::string& path, bool top, const std::vector<NetworkPlace>& found, const std::string& error) {
    if (top && path.empty()) {
      // The stations found: in place of the line that said it looks.
      for (int i = tree_->topLevelItemCount() - 1; i >= 0; --i)
        if (tree_->topLevelItem(i)->data(0, kKindRole).toInt() == kNoKind) delete tree_->takeTopLevelItem(i);
      // A station named by hand while the first listing ran may already be in the tree; its item,
      // with any children, is kept.
      for (const NetworkPlace& p : found)
        if (!item_of(p.path)) add(nullptr, p);
      // An error is shown only when the tree would otherwise be empty.
      if (tree_->topLevelItemCount() == 0) text_line(nullptr, error.empty() ? places_.none : error);
      if (!tree_->currentItem() && tree_->topLevelItemCount() > 0) tree_->setCurrentItem(tree_->topLevelItem(0));
      return;
    }
    QTreeWidgetItem* item = item_of(path);
    if (!item) return;
    // Replaces the waiting line, or the children from an earlier answer: if the same path was
    // asked for twice, the last answer to arrive stands.
    qDeleteAll(item->takeChildren());
    for (const NetworkPlace& p : found) add(item, p);
    if (found.empty()) {
      item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
      text_line(item, error.empty() ? places_.empty : error);
    }
    // This may emit itemExpanded again if the user had closed the item, but the loaded mark keeps
    // load from starting another listing.
    item->setExpanded(true);
  }

  void load(QTreeWidgetItem* item) {
    if (!item || item->data(0, kLoadedRole).toBool() || item->data(0, kKindRole).toInt() == kNoKind) return;
    // Set before the answer comes, so closing and reopening the item meanwhile does not start a
    // second thread.
    item->setData(0, kLoadedRole, true);
    text_line(item, places_.looking);
    std::string path;
    // Cannot fail here: the stored path was itself made from Latin-1 bytes by shown.
    qt_to_latin1(item->data(0, kPathRole).toString(), &path);
    ask(path, false);
  }

  // A station named in the box: shown among the others, with its shares.
  void look_on() {
    std::string host;
    // Text that is blank or has a character outside Latin-1 is ignored. " srv1 " gives the host
    // "srv1" and the path "//srv1".
    if (!qt_to_latin1(look_on_->text().trimmed(), &host) || host.empty()) return;
    const std::string path = "//" + host;
    QTreeWidgetItem* item = item_of(path);
    if (!item) {
      for (int i = tree_->topLevelItemCount() - 1; i >= 0; --i)
        if (tree_->topLevelItem(i)->data(0, kKindRole).toInt() == kNoKind) delete tree_->takeTopLevelItem(i);
      item = add(nullptr, NetworkPlace{NetworkPlace::kStation, host, path});
    }
    // Clearing the mark makes a station that was listed before be asked again, so Look also serves
    // as a refresh.
    item->setData(0, kLoadedRole, false);
    tree_->setCurrentItem(item);
    tree_->setFocus(Qt::OtherFocusReason);
    qDeleteAll(item->takeChildren());
    // An item already open emits no itemExpanded, so load is called directly; for a closed one,
    // expanding it calls load through the signal.
    if (item->isExpanded()) load(item);
    else item->setExpanded(true);
  }

  void choose(QTreeWidgetItem* item) {
    // Checked again here because the Open button passes the current item, which can be null or not
    // a database.
    if (!item || item->data(0, kKindRole).toInt() != NetworkPlace::kDatabase) return;
    if (!qt_to_latin1(item->data(0, kPathRole).toString(), &chosen_)) return;
    accept();
  }

  NetworkPlaces places_;
  QTreeWidget* tree_ = nullptr;
  QLineEdit* look_on_ = nullptr;
  QPushButton* open_ = nullptr;
  std::vector<std::thread> workers_;
  std::string chosen_;
};

}  // namespace

// Blocks until the dialogue closes and its threads have finished. Cancelling gives an empty
// string; the chosen path is copied out before the dialogue is destroyed.
std::string network_places_choose(QWidget* parent, const NetworkPlaces& places) {
  PlacesDialogue dialogue(parent, places);
  if (dialogue.exec() != QDialog::Accepted) return {};
  return dialogue.chosen();
}
