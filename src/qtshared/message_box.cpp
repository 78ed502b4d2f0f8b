/*
 * Shows message boxes through one function. It hands each request to the innermost live
 * TMessageBoxRecorder, or else builds a QMessageBox with plain text in the forms' font. Recorders
 * form a stack through Previous: construction pushes and destruction restores, so they must be
 * destroyed in reverse order.
 */
#include "qtshared/message_box.h"

#include "qtshared/form_font.h"

namespace pellora {

namespace {

TMessageBoxRecorder* activeRecorder = nullptr;

QMessageBox::Icon QtIcon(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Error:
      return QMessageBox::Critical;
    case TMsgIcon::Exclamation:
      return QMessageBox::Warning;
    case TMsgIcon::Information:
      return QMessageBox::Information;
    case TMsgIcon::Question:
      return QMessageBox::Question;
    case TMsgIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// Returns the lowest set flag; Ok | Cancel gives Ok, since Ok's bit is lower.
QMessageBox::StandardButton FirstButton(QMessageBox::StandardButtons buttons) {
  for (int bit = 0; bit < 32; ++bit) {
    const auto button = static_cast<QMessageBox::StandardButton>(1u << bit);
    if (buttons.testFlag(button)) return button;
  }
  return QMessageBox::NoButton;
}

}  // namespace

TMessageBoxRecorder::TMessageBoxRecorder() : Previous(activeRecorder) {
  activeRecorder = this;
}

TMessageBoxRecorder::~TMessageBoxRecorder() {
  activeRecorder = Previous;
}

QMessageBox::StandardButton TMessageBoxRecorder::Answer(const TMessageBoxRecord& record) {
  Shown.push_back(record);
  // Answers queued in advance are used first, in order. After that comes the default button, then
  // the first button given.
  if (!Answers.isEmpty()) return Answers.takeFirst();
  if (record.DefaultButton != QMessageBox::NoButton) return record.DefaultButton;
  return FirstButton(record.Buttons);
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text,
                                           const QString& caption,
                                           QMessageBox::StandardButtons buttons, TMsgIcon icon,
                                           QMessageBox::StandardButton defaultButton) {
  if (activeRecorder) return activeRecorder->Answer({text, caption, buttons, icon, defaultButton});
  QMessageBox box(QtIcon(icon), caption, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  ApplyFormFont(&box);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  // exec returns the standard button that was clicked.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace pellora
