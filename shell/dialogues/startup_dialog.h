// The start-up dialogue: a blank database, one made from a template (an
// example), or an existing database, chosen from "More files..." and the
// four recent files.  Controls are named by id: radios 1219 to 1221, the
// list 1222, OK 1, Cancel 2.
#pragma once

#include <QDialog>
#include "shell/layer.h"

class QListWidget;
class QRadioButton;

namespace qb::shell {

class StartupDialog : public QDialog {
 public:
  // `choice`: 0 blank, 1 example, 2 open an existing database.
  explicit StartupDialog(int choice, QWidget* parent = nullptr);
  int choice() const { return choice_; }
  // The list row stored by the last exchange (-1 none).
  int row() const { return row_; }
  QListWidget* list() const { return list_; }

  // Reads the controls (saving) and shows the state again.
  void exchange();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void set_choice(int choice);

  int choice_;
  int row_ = -1;
  QRadioButton* radios_[3] = {};
  QListWidget* list_ = nullptr;
};

// Runs a dialogue modally (a test script answers it when one is set),
// between hourglass_on and hourglass_off; its result code.
int shell_run_dialog(QDialog* dialog);

// The start-up choice shown while it runs (for the open operation, which
// cancels it when a document arrives meanwhile), else null.
StartupDialog* startup_dialog_showing();

// Runs the start-up dialogue with the choice, and acts on its answer.
void app_run_startup_dialog(int choice);

// The about box (dialogue 100), run modally.
void app_run_about_box();

}  // namespace qb::shell
