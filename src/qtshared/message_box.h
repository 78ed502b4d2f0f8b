#pragma once

#include <QMessageBox>
#include <QString>
#include <QVector>

#include <optional>

class QWidget;

namespace pellora {

enum class TMsgIcon { None, Error, Exclamation, Information, Question };

// What one message box was asked to show.
struct TMessageBoxRecord {
  QString Text;
  QString Caption;
  QMessageBox::StandardButtons Buttons;
  TMsgIcon Icon = TMsgIcon::None;
  QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;  // none: Qt's choice
};

// Every message box of pellora and purgekey goes through here, in the forms' font.
// Texts are always shown as plain text, never as markup. Without a parent the box
// belongs to the application. Returns the button the user pressed.
QMessageBox::StandardButton ShowMessageBox(
    QWidget* parent, const QString& text, const QString& caption,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok, TMsgIcon icon = TMsgIcon::None,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// While one exists, message boxes are recorded instead of shown, and answered with
// the queued answers in turn (then with their default button, else their first).
class TMessageBoxRecorder {
 public:
  TMessageBoxRecorder();
  ~TMessageBoxRecorder();
  TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
  TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;

  void QueueAnswer(QMessageBox::StandardButton answer) { Answers.push_back(answer); }
  const QVector<TMessageBoxRecord>& Records() const { return Shown; }
  void Clear() { Shown.clear(); }

 private:
  friend QMessageBox::StandardButton ShowMessageBox(QWidget*, const QString&, const QString&,
                                                    QMessageBox::StandardButtons, TMsgIcon,
                                                    QMessageBox::StandardButton);
  QMessageBox::StandardButton Answer(const TMessageBoxRecord& record);

  QVector<TMessageBoxRecord> Shown;
  QVector<QMessageBox::StandardButton> Answers;
  TMessageBoxRecorder* Previous = nullptr;
};

}  // namespace pellora
