// Edits hold only what Latin-1 can: a character it lacks, typed or pasted,
// is refused with the system's warning sound, never dropped silently.
#pragma once

#include <QApplication>
#include <QValidator>

class Latin1Validator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int&) const override {
    for (QChar c : text) {
      if (c.unicode() > 0xFF) {
        QApplication::beep();
        return Invalid;
      }
    }
    return Acceptable;
  }
};
