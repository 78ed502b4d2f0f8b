/*
 * Checks purgekey's TForm_Main on its default store. init points XDG_CONFIG_HOME at a temporary
 * config folder, so the store tested is config/Varnel/Pellora.conf there, and a
 * TMessageBoxRecorder captures each box. Each test creates files with Touch, presses delete, and
 * compares the recorded boxes and what is left on disk. The form must remove the store, remove the
 * Varnel folder only when it was emptied and is not a link, and create nothing when the store is
 * absent. It closes on success but stays open on cancel or failure.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "purgekey/form_main.h"
#include "qtshared/message_box.h"

using namespace pellora;

class FormMainTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> Dir;
  std::unique_ptr<TMessageBoxRecorder> Boxes;
  // The variable's previous value, put back in cleanup.
  QByteArray OldConfigHome;

  QString Config() const { return Dir->filePath(QStringLiteral("config")); }
  QString Maker() const { return Config() + QStringLiteral("/Varnel"); }
  // The path the form is expected to delete. Message texts below are built around it.
  QString Store() const { return Maker() + QStringLiteral("/Pellora.conf"); }

  // Creates parent folders as needed and writes a small settings file. If the file cannot be
  // opened, QVERIFY records the failure and returns.
  static void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nFromDir=http://www.example.jp/\n");
  }

  // The form as purgekey shows it, on the store of this test's config folder.
  std::unique_ptr<TForm_Main> NewForm() {
    auto form = std::make_unique<TForm_Main>();
    form->show();
    return form;
  }

  // The whole confirmation text with Store() inserted, so any change to the path or the wording
  // fails the comparison.
  QString Confirmation() const {
    return QStringLiteral("一旦削除したキーは元には戻せません。\n本当に ") + Store() +
           QStringLiteral(
               " 以下のすべてのキーを削除していいですか？\n（ここには、 Pellora "
               "のユーザーデータなどが保存されています）");
  }

  void ExpectConfirmation(const TMessageBoxRecord& box) const {
    QCOMPARE(box.Text, Confirmation());
    QCOMPARE(box.Caption, QStringLiteral("削除の確認"));
    // OK is the default in the confirmation box, while on the form itself the finish button is the
    // default.
    QCOMPARE(box.Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.DefaultButton, QMessageBox::Ok);
    QCOMPARE(box.Icon, TMsgIcon::Exclamation);
  }

  void ExpectBox(const TMessageBoxRecord& box, const QString& text, const QString& caption,
                 TMsgIcon icon) const {
    QCOMPARE(box.Text, text);
    QCOMPARE(box.Caption, caption);
    // Result boxes offer only an OK button.
    QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.Icon, icon);
  }

 private slots:
  void init() {
    Dir = std::make_unique<QTemporaryDir>();
    QDir().mkpath(Config());
    OldConfigHome = qgetenv("XDG_CONFIG_HOME");
    // Set before any form is created, so every form of the test works on this folder's store.
    qputenv("XDG_CONFIG_HOME", Config().toUtf8());
    Boxes = std::make_unique<TMessageBoxRecorder>();
  }
  void cleanup() {
    Boxes.reset();
    qputenv("XDG_CONFIG_HOME", OldConfigHome);
    Dir.reset();
  }

  void textsCarryTheProductName() {
    auto form = NewForm();
    QCOMPARE(form->windowTitle(), QStringLiteral("Pelloraの設定削除（アンインストール時専用）"));
    QCOMPARE(form->Label1->text(), QStringLiteral("Pelloraの設定をレジストリ内から削除しますか？"));
    QCOMPARE(form->Button_Delete->text(), QStringLiteral("削除して終了"));
    QCOMPARE(form->Button_Finish->text(), QStringLiteral("削除しないで終了"));
    // A fixed 364 by 58 window. The loop below checks that each control lies inside it, is at
    // least its size-hint width, and overlaps no other control.
    QCOMPARE(form->size(), QSize(364, 58));
    // Everything fits in the window, nothing overlaps.
    const QList<QWidget*> controls{form->Label1, form->Button_Delete, form->Button_Finish};
    for (QWidget* control : controls) {
      QVERIFY(form->rect().contains(control->geometry()));
      QVERIFY(control->width() >= control->sizeHint().width());
      for (QWidget* other : controls) {
        if (other != control) QVERIFY(!control->geometry().intersects(other->geometry()));
      }
    }
  }

  void enterExitsWithoutDeleting() {
    Touch(Store());
    auto form = NewForm();
    // Finish is the default button, so Return closes the form without any box and the store stays.
    QVERIFY(form->Button_Finish->isDefault());
    QCOMPARE(form->Button_Finish->nextInFocusChain(), form->Button_Delete);
    QTest::keyClick(form.get(), Qt::Key_Return);
    QVERIFY(!form->isVisible());
    QVERIFY(Boxes->Records().isEmpty());
    QVERIFY(QFile::exists(Store()));
  }

  void deletesStoreAndEmptiedMakerFolder() {
    Touch(Store());
    auto form = NewForm();
    form->Button_Delete->click();
    // Two boxes: the confirmation, which goes ahead since no answer is queued, then the result.
    QCOMPARE(Boxes->Records().size(), 2);
    ExpectConfirmation(Boxes->Records()[0]);
    ExpectBox(Boxes->Records()[1],
              Store() +
                  QStringLiteral(" 以下のすべてのキーは削除されました。\nサブキーが無く"
                                 "なったので、ついでに ") +
                  Maker() + QStringLiteral(" も削除しました。"),
              QStringLiteral("削除完了"), TMsgIcon::Information);
    QVERIFY(!QFileInfo::exists(Store()));
    QVERIFY(!QFileInfo::exists(Maker()));
    // Only the emptied Varnel folder goes; the config folder above it stays.
    QVERIFY(QFileInfo::exists(Config()));
    QVERIFY(!form->isVisible());
  }

  void keepsAnotherProductBesideIt() {
    Touch(Store());
    // Another file keeps Varnel from being emptied, so the result box has no sentence about the
    // folder.
    Touch(Maker() + QStringLiteral("/Other.conf"));
    auto form = NewForm();
    form->Button_Delete->click();
    QCOMPARE(Boxes->Records().size(), 2);
    ExpectBox(Boxes->Records()[1],
              Store() + QStringLiteral(" 以下のすべてのキーは削除されました。"),
              QStringLiteral("削除完了"), TMsgIcon::Information);
    QVERIFY(!QFileInfo::exists(Store()));
    QVERIFY(QFileInfo::exists(Maker() + QStringLiteral("/Other.conf")));
    QVERIFY(!form->isVisible());
  }

  void linkedMakerFolderIsFollowedAndKept() {
    // The maker's folder links to where the user keeps configuration files.
    const QString linked = Dir->filePath(QStringLiteral("dotfiles/Varnel"));
    Touch(linked + QStringLiteral("/Pellora.conf"));
    // Varnel becomes a symbolic link to a folder elsewhere. The store behind it is deleted, but
    // the link and its target folder are kept.
    QVERIFY(QFile::link(linked, Maker()));
    auto form = NewForm();
    form->Button_Delete->click();
    QCOMPARE(Boxes->Records().size(), 2);
    ExpectBox(Boxes->Records()[1],
              Store() + QStringLiteral(" 以下のすべてのキーは削除されました。"),
              QStringLiteral("削除完了"), TMsgIcon::Information);
    QVERIFY(!QFileInfo::exists(linked + QStringLiteral("/Pellora.conf")));
    QVERIFY(QFileInfo(Maker()).isSymLink());
    QVERIFY(QFileInfo(linked).isDir());
    QVERIFY(!form->isVisible());
  }

  void absentKeyIsReportedAndNothingIsCreated() {
    auto form = NewForm();
    form->Button_Delete->click();
    QCOMPARE(Boxes->Records().size(), 2);
    ExpectBox(Boxes->Records()[1], Store() + QStringLiteral(" は、もともと存在しませんでした。"),
              QStringLiteral("キーがありません"), TMsgIcon::Information);
    // A missing store leads to a report only; no Varnel folder is created.
    QVERIFY(!QFileInfo::exists(Maker()));
    QVERIFY(!form->isVisible());
  }

  void cancelChangesNothing() {
    Touch(Store());
    auto form = NewForm();
    // The queued Cancel answers the confirmation, so no result box follows and the form stays
    // shown.
    Boxes->QueueAnswer(QMessageBox::Cancel);
    form->Button_Delete->click();
    QCOMPARE(Boxes->Records().size(), 1);
    ExpectConfirmation(Boxes->Records()[0]);
    QVERIFY(QFileInfo::exists(Store()));
    QVERIFY(form->isVisible());
  }

  void failedDeletionKeepsTheDialogOpen() {
    // A folder in the store's place cannot be deleted as a store.
    Touch(Store() + QStringLiteral("/data"));
    auto form = NewForm();
    form->Button_Delete->click();
    // Deleting a folder at the store's path fails: an error box is shown, the folder keeps its
    // content, and the form stays open.
    QCOMPARE(Boxes->Records().size(), 2);
    ExpectBox(Boxes->Records()[1], Store() + QStringLiteral("以下のキーの削除に失敗しました。"),
              QStringLiteral("削除失敗"), TMsgIcon::Error);
    QVERIFY(QFileInfo::exists(Store() + QStringLiteral("/data")));
    QVERIFY(form->isVisible());

    // Once the obstacle is gone, trying again succeeds.
    QDir(Store()).removeRecursively();
    Touch(Store());
    form->Button_Delete->click();
    // Records accumulate across clicks: two from the failed try and two from this one, the last
    // being the completion box.
    QCOMPARE(Boxes->Records().size(), 4);
    QCOMPARE(Boxes->Records()[3].Caption, QStringLiteral("削除完了"));
    QVERIFY(!QFileInfo::exists(Maker()));
    QVERIFY(!form->isVisible());
  }
};

QTEST_MAIN(FormMainTest)
#include "test_form_main.moc"
