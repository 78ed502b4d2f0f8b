/*
 * Qt tests of the program's language handling: which language a start picks from the stored choice
 * and the locale, that every form's texts fit uncut in Japanese and, once the application is set
 * up in English, show no Japanese, and how "no maximum" is shown and stored. QtTest runs the
 * private slots in the order they are declared, and the slots rely on it. japaneseTextsFit runs
 * before any translation is loaded. windowStartsInEnglishWhenTheStoreSaysSo installs English for
 * the rest of the process, and the slots after it see English. ForEachForm builds each form,
 * LayOut lays it out, and ForEachPage hands each tab page to the check.
 */
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

#include "core/download/run_probe.h"
#include "core/download/run_setup.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"
#include "core/text/language.h"
#include "gui/about/about_box.h"
#include "gui/app/address_job_dialog.h"
#include "gui/app/application.h"
#include "gui/app/main_form.h"
#include "gui/app/max_text.h"
#include "gui/app/new_folder_dialog.h"
#include "gui/app/probe_dialog.h"
#include "gui/download/error_dialog.h"
#include "gui/download/progress_form.h"
#include "gui/settings/options_dialog.h"
#include "qtshared/language_setup.h"
#include "support/gui_test_env.h"
#include "support/widget_texts.h"

using namespace pellora;
using namespace pellora::testing;

// Lets TLanguage be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(pellora::TLanguage)

namespace {

// Replaces the whole store with the given bytes, making its folder first. A failing QVERIFY here
// only leaves this helper, so the test is marked failed while the caller goes on.
void WriteStore(const TGuiTestEnv& env, const QByteArray& text) {
  QDir().mkpath(QFileInfo(env.StoreFile()).absolutePath());
  QFile file(env.StoreFile());
  // Truncate so a shorter text leaves no tail of a store written by an earlier row.
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// Lays a form out as showing it would. The progress window and the probe
// dialog start their work when shown, so they are only laid out.
void LayOut(QWidget* form, bool show = true) {
  if (show) {
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
  } else {
    // Without showing, polishing and taking at least the size hint gives the layout the geometry a
    // shown form would get; expandedTo keeps any larger size already set.
    form->ensurePolished();
    form->resize(form->sizeHint().expandedTo(form->size()));
    form->layout()->invalidate();
    form->layout()->activate();
  }
  // Delivers pending resize and layout events so the check sees final geometry.
  QCoreApplication::processEvents();
}

// Each page of each tab control in turn, as the user would look at them.
void ForEachPage(QWidget* form, const std::function<void(const QString&)>& check) {
  const QList<QTabWidget*> tabs = form->findChildren<QTabWidget*>();
  // A form without a tab control is checked once, under its title alone.
  if (tabs.isEmpty()) check(form->windowTitle());
  for (QTabWidget* tab : tabs) {
    for (int i = 0; i < tab->count(); ++i) {
      // Each page is made current and events run so its widgets get their geometry before the
      // check.
      tab->setCurrentIndex(i);
      QCoreApplication::processEvents();
      check(form->windowTitle() + QStringLiteral(" / ") + tab->tabText(i));
    }
    // Leaves the control on its first page, as it started.
    tab->setCurrentIndex(0);
  }
}

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TGuiTestEnv> Env;
  TSettings Settings;
  TSequenceModel Model;

  // Every form and dialog the window opens, each built, laid out and handed to
  // `check` page by page.
  void ForEachForm(const std::function<void(QWidget*, const QString&)>& check) {
    const auto each = [&check](QWidget* form) {
      ForEachPage(form, [&](const QString& where) { check(form, where); });
    };
    {
      // Each form lives in its own scope and is destroyed before the next is built.
      TMainForm form;
      LayOut(&form);
      each(&form);
    }
    {
      TForm_Option form(Settings, Model);
      LayOut(&form);
      each(&form);
    }
    {
      // The progress window gets a callback that does nothing; only its texts and layout matter
      // here.
      TForm_Ope form(Settings, Model, [](const QString&) {});
      LayOut(&form, false);
      each(&form);
    }
    {
      TAboutBox form;
      LayOut(&form);
      each(&form);
    }
    {
      TOKBottomDlg form(Env->WorkDir());
      LayOut(&form);
      each(&form);
    }
    // The address dialog is checked with an address carrying a query and with an empty one.
    for (const QString& address :
         {QStringLiteral("http://127.0.0.1/d/f007.txt?page=2&part=3"), QString()}) {
      TAddressJobDlg form(address);
      LayOut(&form);
      each(&form);
    }
    {
      // A separate model, filled with a From folder, file pattern and start, gives the probe
      // dialog a target while the suite's own Model stays untouched.
      TSequenceModel model;
      model.SetText(TFieldId::FromDir, "http://127.0.0.1:9/d/");
      model.SetText(TFieldId::FromFile, "f*.txt");
      model.SetText(TFieldId::FromStart, "1");
      TProbeDlg form(MakeRunSetup(Settings), ProbeTargetOf(RunFieldsOf(model), true));
      LayOut(&form, false);
      each(&form);
    }
    // The error dialog is checked without a reason and with one.
    for (const QString& reason : {QString(), QStringLiteral("404 Not Found")}) {
      TForm_FromErrDlg form(QStringLiteral("http://127.0.0.1/d/f1.txt"), nullptr, reason);
      LayOut(&form);
      each(&form);
    }
  }

 private slots:
  // One environment for the whole suite, so the store file written by one slot is still there for
  // the next.
  void initTestCase() { Env = std::make_unique<TGuiTestEnv>(); }

  // A null QByteArray means no store file at all. Rows trace the rules: with no choice stored, a
  // Japanese, empty or C locale gives Japanese and an English locale English; "0" follows the
  // locale (German gives English); "1" and "2" win over any locale; "7" lands on its nearest end,
  // English; "en" counts as automatic, so ja_JP gives Japanese; a missing Language key follows the
  // locale (fr_FR gives English).
  void choiceInTheStoreThenLocaleDecide_data() {
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<TLanguage>("language");
    const QByteArray none;
    const auto choice = [](const char* value) {
      return QByteArray("[General]\nTimeOut=10000\nLanguage=") + value + "\n";
    };
    QTest::newRow("no store, Japanese locale") << none << "ja_JP.UTF-8" << TLanguage::Japanese;
    QTest::newRow("no store, no locale") << none << "" << TLanguage::Japanese;
    QTest::newRow("no store, C locale") << none << "C.UTF-8" << TLanguage::Japanese;
    QTest::newRow("no store, English locale") << none << "en_US.UTF-8" << TLanguage::English;
    QTest::newRow("automatic, German locale") << choice("0") << "de_DE" << TLanguage::English;
    QTest::newRow("Japanese over an English locale")
        << choice("1") << "en_GB.UTF-8" << TLanguage::Japanese;
    QTest::newRow("English over a Japanese locale")
        << choice("2") << "ja_JP.UTF-8" << TLanguage::English;
    QTest::newRow("beyond the range: its nearest end")
        << choice("7") << "ja_JP" << TLanguage::English;
    QTest::newRow("not a number: automatic") << choice("en") << "ja_JP" << TLanguage::Japanese;
    QTest::newRow("value absent") << QByteArray("[General]\nTimeOut=1\n") << "fr_FR"
                                  << TLanguage::English;
  }

  void choiceInTheStoreThenLocaleDecide() {
    QFETCH(QByteArray, store);
    QFETCH(QString, locale);
    QFETCH(TLanguage, language);
    // Removes any store left by an earlier row before this row's own is written.
    QFile::remove(Env->StoreFile());
    if (!store.isNull()) WriteStore(*Env, store);
    QCOMPARE(StartLanguage(Env->StoreFile().toStdString(), locale.toStdString()), language);
  }

  // Before any translation is loaded: the Japanese forms as the tests of each form
  // pin them, every text whole.
  void japaneseTextsFit() {
    ForEachForm([](QWidget* form, const QString& where) {
      const QStringList cut = CutTexts(form);
      // On failure, names the form and page and lists every cut text.
      QVERIFY2(cut.isEmpty(), qPrintable(where + QStringLiteral(": ") + cut.join(" | ")));
    });
  }

  // The store's English wins over any locale: the window's texts are English, and
  // the toolkit's own stay English (no Japanese translation of them is loaded).
  void windowStartsInEnglishWhenTheStoreSaysSo() {
    // Language=2 stores English, while LC_ALL asks for Japanese only while SetUpApplication reads
    // it.
    WriteStore(*Env, "[General]\nLanguage=2\n");
    qputenv("LC_ALL", "ja_JP.UTF-8");
    // QTEST_MAIN builds a QApplication because QtWidgets is included, so the cast holds.
    SetUpApplication(static_cast<QApplication&>(*QCoreApplication::instance()));
    qunsetenv("LC_ALL");
    QCOMPARE(CurrentLanguage(), TLanguage::English);
    // The main form's Japanese source text must come back translated.
    QCOMPARE(QCoreApplication::translate("pellora::TMainForm", "ファイル(&F)"),
             QStringLiteral("&File"));
    QMessageBox box(QMessageBox::Question, QStringLiteral("?"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    // The toolkit's own button text shows no Japanese translation of Qt was installed.
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
  }

  // Runs after English was installed by the slot above, so every form is built in English.
  void englishFormsShowNoJapaneseAndFit() {
    ForEachForm([](QWidget* form, const QString& where) {
      const QStringList japanese = JapaneseTexts(form);
      QVERIFY2(japanese.isEmpty(), qPrintable(where + QStringLiteral(": ") + japanese.join(" | ")));
      const QStringList cut = CutTexts(form);
      QVERIFY2(cut.isEmpty(), qPrintable(where + QStringLiteral(": ") + cut.join(" | ")));
    });
  }

  // "No maximum" reads "Unlimited" in English and is kept as the job has always
  // kept it.
  void maxFieldsSayUnlimited() {
    // kUnlimited is shown as "Unlimited"; any other value is shown as it is.
    QCOMPARE(ShownMaxText(kUnlimited), QStringLiteral("Unlimited"));
    QCOMPARE(ShownMaxText("500"), QStringLiteral("500"));
    // English in either case or the Japanese word all store as kUnlimited, while a longer text
    // such as "Unlimited2" is kept unchanged.
    for (const char* typed : {"Unlimited", "unlimited", "無制限"}) {
      QCOMPARE(StoredMaxText(QString::fromUtf8(typed)), std::string(kUnlimited));
    }
    QCOMPARE(StoredMaxText(QStringLiteral("Unlimited2")), std::string("Unlimited2"));

    TMainForm form;
    form.show();
    // The list's last choice is the unlimited one, shown in English.
    QCOMPARE(form.ComboBox_FromMax->itemText(form.ComboBox_FromMax->count() - 1),
             QStringLiteral("Unlimited"));
    // Both directions are checked: edited combo text reaches the model, and a model change reaches
    // the combo.
    form.ComboBox_ToMax->setEditText(QStringLiteral("Unlimited"));
    QCOMPARE(form.Model.To().Max, std::string(kUnlimited));
    form.Model.SetText(TFieldId::FromMax, kUnlimited);
    QCOMPARE(form.ComboBox_FromMax->currentText(), QStringLiteral("Unlimited"));
    form.ComboBox_FromMax->setEditText(QStringLiteral("100"));
    QCOMPARE(form.Model.From().Max, std::string("100"));
  }
};

QTEST_MAIN(LanguageTest)
#include "test_language.moc"
