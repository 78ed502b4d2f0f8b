/*
 * Asks what to do about a From file that could not be read. Each of the three buttons ends the
 * dialog with its own result code, and the close box ends it with ResultClosed through reject.
 * Escape is swallowed. An optional reason line is placed between the question and the buttons. The
 * dialog's size is fixed after the layout is built.
 */
#include "gui/download/error_dialog.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "gui/app/form_position.h"
#include "qtshared/form_font.h"

namespace pellora {

TForm_FromErrDlg::TForm_FromErrDlg(const QString& fromUrl, QWidget* parent, const QString& reason)
    : QDialog(parent), Label_Reason(nullptr) {
  setWindowTitle(tr("エラー - Fromのファイルが読み取れません"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ApplyFormFont(this);

  Label_FromFile = new QLabel(fromUrl, this);
  Label_FromFile->setTextFormat(Qt::PlainText);
  // An ignored horizontal policy lets a long address be clipped instead of widening the dialog.
  // The tooltip still holds the whole address.
  Label_FromFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Label_FromFile->setToolTip(fromUrl);
  Label1 =
      new QLabel(tr("Fromのファイルが読み取れませんでした。ダウンロードを続行しますか？"), this);
  Label1->setWordWrap(true);
  Label1->setFixedWidth(365);
  if (!reason.isEmpty()) {
    Label_Reason = new QLabel(tr("理由 : %1").arg(reason), this);
    Label_Reason->setTextFormat(Qt::PlainText);
    Label_Reason->setWordWrap(true);
    Label_Reason->setFixedWidth(365);
  }
  OKBtn = new QPushButton(tr("このファイルを飛ばして続行"), this);
  OKBtn->setDefault(true);
  AbortBtn = new QPushButton(tr("ダウンロードを中止"), this);
  IgnoreBtn = new QPushButton(tr("今後、エラーを無視する"), this);
  for (QPushButton* button : {OKBtn, AbortBtn, IgnoreBtn}) button->setMinimumWidth(178);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(16, 16, 14, 8);
  layout->addWidget(Label_FromFile, 0, 0, 1, 2);
  layout->addWidget(Label1, 1, 0, 1, 2, Qt::AlignLeft);
  // With a reason, that label takes row 2 and the buttons take rows 3 to 5. Without one, the
  // buttons take rows 2 to 4.
  const int first = Label_Reason != nullptr ? 3 : 2;
  if (Label_Reason != nullptr) layout->addWidget(Label_Reason, 2, 0, 1, 2, Qt::AlignLeft);
  layout->addWidget(OKBtn, first, 1);
  layout->addWidget(AbortBtn, first + 1, 1);
  layout->addWidget(IgnoreBtn, first + 2, 1);
  layout->setColumnStretch(0, 1);
  // Column 0 takes all the spare width, which keeps the buttons in the right-hand column.
  layout->setColumnMinimumWidth(0, 200);

  connect(OKBtn, &QPushButton::clicked, this, [this] { done(ResultSkip); });
  connect(AbortBtn, &QPushButton::clicked, this, [this] { done(ResultStop); });
  connect(IgnoreBtn, &QPushButton::clicked, this, [this] { done(ResultIgnore); });

  // Wrapped lines keep the height they need at their fixed width: the layout
  // would otherwise give them one line and let them run into their neighbours.
  for (QLabel* label : {Label1, Label_Reason}) {
    if (label != nullptr) label->setMinimumHeight(label->heightForWidth(label->width()));
  }
  const QSize hint = sizeHint();
  // The dialog is at least 439 by 173 pixels, or larger when the contents need more space. It is
  // fixed, so it cannot be resized.
  setFixedSize(std::max(439, hint.width()), std::max(173, hint.height()));
  CentreOnScreen(this);
}

void TForm_FromErrDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Accepting the event keeps it from QDialog::keyPressEvent, which would call reject and close
    // the dialog with ResultClosed.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace pellora
