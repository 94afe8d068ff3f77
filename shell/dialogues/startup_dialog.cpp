/*
 * Runs the start-up dialogue and the About box as modal Qt dialogues over the main frame. The
 * start-up dialogue offers three ways to begin and a list of recent files; its signals lead to
 * exchange, which copies the state of the widgets into choice_ and row_. Once the dialogue has
 * been accepted, these two values go to app_startup_action, while a cancelled one does nothing.
 * Both dialogues pass through shell_run_dialog, which wraps Qt's exec in the desktop's modal
 * session.
 */
#include "shell/dialogues/startup_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desktop/classes/modal_idle.h"
#include "desktop/core/coroutine.h"
#include "host/text/messages.h"
#include "platform/qt/latin1.h"
#include "platform/qt/modal_run_qt.h"
#include "shell/commands/app_commands.h"
#include "shell/app/app_start.h"
#include "shell/app/main_frame.h"
#include "shell/documents/recent_files.h"
#include "shell/app/string_table.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

StartupDialog* g_showing = nullptr;

// The modal session's hold on a dialogue it does not own: the dialogue must outlive it. Ending it
// from here closes the dialogue first and then marks the session ended.
class DialogSession : public QtModalSession {
 public:
  explicit DialogSession(QDialog* dialog) : dialog_(dialog) {}
  ModalKind kind() const override { return ModalKind::kDialogueBox; }
  QWidget* widget() const override { return dialog_; }
  bool accept() override {
    dialog_->accept();
    ended_ = true;
    return true;
  }
  void cancel() override {
    dialog_->reject();
    ended_ = true;
  }

 private:
  QDialog* dialog_;
};

// A recent file as the list shows it: without the current folder in front.
QString shown_path(const std::string& path) {
  const QString p = qt_from_latin1(path.c_str());
  // The slash makes the match stop at a whole folder name: with /home/a current, /home/a/x.qb1 is
  // shown as x.qb1, but /home/ab/x.qb1 stays whole.
  const QString here = QDir::currentPath() + QLatin1Char('/');
  if (p.startsWith(here, Qt::CaseInsensitive)) return p.mid(here.size());
  return p;
}

}  // namespace

StartupDialog::StartupDialog(int choice, QWidget* parent) : QDialog(parent), choice_(choice) {
  setObjectName("340");
  char title[64];
  app_program_title(title, sizeof title);
  setWindowTitle(qt_from_latin1(title));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Create a new database using"), this);
  auto* group_layout = new QVBoxLayout(group);
  const char* const texts[3] = {"Blank database", "Example database", "Open an existing database"};
  // One group across the box: the third choice stands outside the group
  // box, and buttons of different parents would each keep their own tick.
  auto* choices = new QButtonGroup(this);
  choices->setExclusive(true);
  for (int i = 0; i < 3; ++i) {
    // The cast gives both arms of the conditional one type, as a group box pointer and a dialogue
    // pointer have none in common.
    radios_[i] = new QRadioButton(QString::fromLatin1(texts[i]), i < 2 ? static_cast<QWidget*>(group) : this);
    radios_[i]->setObjectName(QString::number(1219 + i));
    radios_[i]->installEventFilter(this);
    choices->addButton(radios_[i], i);
    QObject::connect(radios_[i], &QRadioButton::clicked, [this, i] { set_choice(i); });
    if (i < 2) group_layout->addWidget(radios_[i]);
  }
  layout->addWidget(group);
  layout->addWidget(radios_[2]);
  list_ = new QListWidget(this);
  list_->setObjectName("1222");
  // Room for the five rows and no more.
  list_->setMinimumWidth(360);
  list_->setFixedHeight(5 * list_->fontMetrics().height() + 4 * list_->spacing() + 2 * list_->frameWidth() + 6);
  std::string more;
  app_load_string(1214, &more);
  list_->addItem(qt_from_latin1(more.c_str()));
  // Row 0 is the loaded string, so the file of a slot stands at row slot + 1.
  for (int slot = 0; slot < kRecentFileSlots; ++slot) list_->addItem(shown_path(recent_file(slot)));
  QObject::connect(list_, &QListWidget::itemDoubleClicked, [this] {
    exchange();
    accept();
  });
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("1");
  ok->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("2");
  QObject::connect(buttons, &QDialogButtonBox::accepted, [this] {
    exchange();
    accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, [this] { reject(); });
  layout->addWidget(buttons);
  // A choice outside 0 to 2 falls back to the third button. setChecked sends no clicked signal, so
  // exchange is called by hand to bring choice_, row_ and the list's enabled state into line with
  // the button.
  radios_[choice_ >= 0 && choice_ < 3 ? choice_ : 2]->setChecked(true);
  exchange();
}

// The buttons have the last word, since exchange reads them again. On a click the tick has already
// moved, so it finds the same choice.
void StartupDialog::set_choice(int choice) {
  choice_ = choice;
  exchange();
}

// The list is enabled only for opening an existing database, and then a row is always current:
// with none selected (-1), row 0 is taken. For the other two choices row_ may stay -1, so it means
// something only when choice_ is 2.
void StartupDialog::exchange() {
  for (int i = 0; i < 3; ++i)
    if (radios_[i]->isChecked()) choice_ = i;
  row_ = list_->currentRow();
  list_->setEnabled(choice_ == 2);
  if (choice_ == 2 && row_ < 0) {
    list_->setCurrentRow(0);
    row_ = 0;
  }
}

// A double click on a choice counts as picking it and pressing OK. The values are read before
// accept, and true stops the button from handling the event as well.
bool StartupDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (int i = 0; i < 3; ++i) {
      if (watched == radios_[i]) {
        radios_[i]->setChecked(true);
        exchange();
        accept();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The session lives on this stack for the whole of exec, and the dialogue stays the caller's, so
// its fields can still be read after the return. Each hourglass_on needs its hourglass_off.
int shell_run_dialog(QDialog* dialog) {
  DialogSession session(dialog);
  hourglass_on();
  const int result = qt_modal_run(session, desktop_modal_idle(), [dialog] { return dialog->exec(); });
  hourglass_off();
  return result;
}

StartupDialog* startup_dialog_showing() { return g_showing; }

void app_run_startup_dialog(int choice) {
  StartupDialog dialog(choice, main_frame());
  g_showing = &dialog;
  const int result = shell_run_dialog(&dialog);
  // Cleared as soon as the loop ends, because the pointer is to a local that dies with this
  // function.
  g_showing = nullptr;
  if (result != QDialog::Accepted) return;
  app_startup_action(dialog.choice(), dialog.row());
}

void app_run_about_box() {
  QDialog box(main_frame());
  box.setObjectName("100");
  char title[64];
  app_program_title(title, sizeof title);
  box.setWindowTitle(QStringLiteral("About %1").arg(qt_from_latin1(title)));
  box.setMinimumWidth(360);
  auto* layout = new QVBoxLayout(&box);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(14);
  auto* row = new QHBoxLayout();
  row->setSpacing(14);
  auto* icon = new QLabel(&box);
  icon->setPixmap(frame_icon(128).pixmap(32, 32));
  row->addWidget(icon, 0, Qt::AlignTop);
  // The label shows rich text, so the title and version are escaped: a < or & in them appears as
  // itself and not as markup.
  auto* text = new QLabel(QStringLiteral("<b>%1</b><br>Version %2<br><br>A relational database for the desktop.")
                              .arg(qt_from_latin1(title).toHtmlEscaped(),
                                   qt_from_latin1(msgs_lookup("version")).toHtmlEscaped()),
                          &box);
  text->setObjectName("1101");
  row->addWidget(text, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  shell_run_dialog(&box);
}

}  // namespace qb::shell
