/*
 * Implements purgekey's confirmation dialog. The constructor creates a label and two buttons,
 * fills in their texts from the product key name, and lays them out in a fixed-size form centred
 * on the primary screen. Delete asks for confirmation, checks that the settings key exists and
 * deletes it. After a deletion, the report step also removes the maker's key when it is empty.
 * Every outcome is shown through ShowMessageBox.
 */
#include "purgekey/form_main.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <utility>

#include "qtshared/form_font.h"
#include "qtshared/message_box.h"

namespace pellora {

namespace {

// Decodes the path with the local 8-bit file-name encoding, so non-ASCII folder names display
// correctly.
QString KeyText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

TForm_Main::TForm_Main(TStoreRemoval store, QWidget* parent)
    : QDialog(parent), Store(std::move(store)) {
  ApplyFormFont(this);

  Label1 = new QLabel(this);
  // Plain text keeps names and paths from being read as rich-text markup.
  Label1->setTextFormat(Qt::PlainText);
  // Created in tab order: the default button first.
  Button_Finish = new QPushButton(tr("削除しないで終了"), this);
  Button_Finish->setDefault(true);
  Button_Delete = new QPushButton(tr("削除して終了"), this);
  Button_Finish->setFocus();

  connect(Button_Finish, &QPushButton::clicked, this, &TForm_Main::Button_FinishClick);
  connect(Button_Delete, &QPushButton::clicked, this, &TForm_Main::Button_DeleteClick);

  // Texts must be set before PlaceControls, because the layout measures their size hints.
  FormCreate();
  PlaceControls();

  // primaryScreen can be null when no screen is reported; the window then keeps its default
  // position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TForm_Main::FormCreate() {
  ProductName = QString::fromLatin1(kProductKeyName);
  setWindowTitle(tr("%1の設定削除（アンインストール時専用）").arg(ProductName));
  Label1->setText(tr("%1の設定をレジストリ内から削除しますか？").arg(ProductName));
}

void TForm_Main::PlaceControls() {
  // A form of 364 x 58 with buttons of 120, wider only where a text needs it (the
  // English ones are longer), the buttons kept at its right edge.
  constexpr int kMargin = 8;
  // For example, hints of 100 and 110 both become 120; with a short label, width = max(364,
  // 8+120+8+120+8 = 264) = 364, putting Finish at x 236 and Delete at x 108.
  const int finish = std::max(120, Button_Finish->sizeHint().width());
  const int remove = std::max(120, Button_Delete->sizeHint().width());
  const int width = std::max({364, kMargin + Label1->sizeHint().width() + kMargin,
                              kMargin + remove + kMargin + finish + kMargin});
  setFixedSize(width, 58);
  Label1->setGeometry(kMargin, 6, width - 2 * kMargin, 18);
  Button_Finish->setGeometry(width - kMargin - finish, 28, finish, 25);
  Button_Delete->setGeometry(width - kMargin - finish - kMargin - remove, 28, remove, 25);
}

void TForm_Main::Button_FinishClick() {
  close();
}

void TForm_Main::Button_DeleteClick() {
  const QString settingsKey = KeyText(Store.SettingsKey());
  const QString question = tr("一旦削除したキーは元には戻せません。\n本当に %1 "
                              "以下のすべてのキーを削除していいですか？\n"
                              "（ここには、 %2 のユーザーデータなどが保存されています）")
                               .arg(settingsKey, ProductName);
  // Anything other than OK, including closing the box, leaves the dialog open with nothing
  // deleted.
  if (ShowMessageBox(nullptr, question, tr("削除の確認"), QMessageBox::Ok | QMessageBox::Cancel,
                     TMsgIcon::Exclamation, QMessageBox::Ok) != QMessageBox::Ok) {
    return;
  }

  // A key that never existed is reported as information, not as an error, and the dialog closes as
  // after a success.
  if (!Store.SettingsKeyExists()) {
    ShowMessageBox(nullptr, tr("%1 は、もともと存在しませんでした。").arg(settingsKey),
                   tr("キーがありません"), QMessageBox::Ok, TMsgIcon::Information, QMessageBox::Ok);
    close();
    return;
  }

  if (!Store.DeleteSettingsKey()) {
    ShowMessageBox(nullptr, tr("%1以下のキーの削除に失敗しました。").arg(settingsKey),
                   tr("削除失敗"), QMessageBox::Ok, TMsgIcon::Error, QMessageBox::Ok);
    return;  // stays open: the user may try again or leave
  }

  ShowMessageBox(nullptr, RemovalReport(settingsKey), tr("削除完了"), QMessageBox::Ok,
                 TMsgIcon::Information, QMessageBox::Ok);
  close();
}

// Called only after a successful deletion; building the report itself removes the maker's key when
// it is empty.
QString TForm_Main::RemovalReport(const QString& settingsKey) const {
  // A maker's folder that could not be removed is simply not mentioned: what the
  // report says has happened.
  if (Store.RemoveMakerKeyIfEmpty() == TStoreRemoval::TMakerKeyOutcome::Deleted) {
    return tr("%1 以下のすべてのキーは削除されました。\n"
              "サブキーが無くなったので、ついでに %2 も削除しました。")
        .arg(settingsKey, KeyText(Store.MakerKey()));
  }
  return tr("%1 以下のすべてのキーは削除されました。").arg(settingsKey);
}

}  // namespace pellora
