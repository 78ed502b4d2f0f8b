/*
 * Checks purgekey's TForm_Main in its default language and in English. In both, no label or button
 * may be cut by the layout. In English, the texts of the form and of every message box of a
 * removal must hold no Japanese and no mention of the registry. Each form works on a store under a
 * temporary folder. RemovalTexts runs the removal twice, once with the store present and once
 * after it is gone, to collect the boxes of both outcomes.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "core/text/language.h"
#include "purgekey/form_main.h"
#include "qtshared/message_box.h"
#include "qtshared/qt_translation.h"
#include "support/widget_texts.h"

using namespace pellora;
using namespace pellora::testing;

// purgekey's form in both languages: whole texts in each, and in English words
// of its own: a settings file, not a registry.
class FormLanguageTest : public QObject {
  Q_OBJECT

 private:
  // Holds the store for the whole test. Each form gets its path through TStoreRemoval.
  QTemporaryDir Dir;

  QString Store() const { return Dir.filePath(QStringLiteral("Varnel/Pellora.conf")); }

  std::unique_ptr<TForm_Main> NewForm() const {
    auto form = std::make_unique<TForm_Main>(TStoreRemoval(Dir.path().toStdString()));
    form->show();
    return form;
  }

  // What the form and every box of a removal say.
  QStringList RemovalTexts() {
    // An empty store file is enough for the first removal to find.
    QDir().mkpath(QFileInfo(Store()).absolutePath());
    QFile file(Store());
    if (!file.open(QIODevice::WriteOnly)) return {QStringLiteral("store not written")};
    file.close();
    TMessageBoxRecorder boxes;
    auto form = NewForm();
    QStringList texts = ShownTexts(form.get());
    form->Button_DeleteClick();
    form = NewForm();
    form->Button_DeleteClick();  // the store is gone now
    for (const TMessageBoxRecord& box : boxes.Records()) texts << box.Caption << box.Text;
    return texts;
  }

 private slots:
  void japaneseTextsFit() {
    const auto form = NewForm();
    const QStringList cut = CutTexts(form.get());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(" | ")));
  }

  void englishSaysSettingsFileAndFits() {
    // Installed before the form is built, so the form's texts come out in English.
    QVERIFY(InstallEnglishTranslation(*QCoreApplication::instance()));
    SetCurrentLanguage(TLanguage::English);
    const auto form = NewForm();
    QCOMPARE(form->windowTitle(),
             QStringLiteral("Remove Pellora settings (when uninstalling only)"));
    const QStringList cut = CutTexts(form.get());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(" | ")));

    const QStringList texts = RemovalTexts();
    QVERIFY2(texts.size() >= 4 + 4 * 2, qPrintable(texts.join(" | ")));  // the form, four boxes
    for (const QString& text : texts) {
      QVERIFY2(!HasJapanese(text), qPrintable(text));
      QVERIFY2(!text.contains(QStringLiteral("registry"), Qt::CaseInsensitive), qPrintable(text));
    }
  }
};

QTEST_MAIN(FormLanguageTest)
#include "test_form_language.moc"
