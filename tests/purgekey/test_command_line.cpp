#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/version_info.h"

// purgekey as started from a terminal or a script: what it answers without a
// window, and that without a display it says so instead of aborting.
class CommandLineTest : public QObject {
  Q_OBJECT

 private:
  struct TResult {
    int Status = -1;
    QString Out;
    QString Err;
  };

  // Runs purgekey in a session without a display, on a store of its own.
  static TResult Run(const QStringList& args, const QString& display = {}) {
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PURGEKEY_PATH), args);
    if (!process.waitForFinished(30000)) {
      process.kill();
      process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }

 private slots:
  void helpAndVersionNeedNoDisplay() {
    const TResult help = Run({QStringLiteral("--help")});
    QCOMPARE(help.Status, 0);
    QVERIFY2(help.Out.startsWith(QStringLiteral("Usage: purgekey\n")), qPrintable(help.Out));
    QCOMPARE(help.Err, QString());
    const TResult version = Run({QStringLiteral("--version")});
    QCOMPARE(version.Status, 0);
    QCOMPARE(
        version.Out,
        QStringLiteral("purgekey %1\n").arg(QString::fromStdString(pellora::ProductVersion())));
  }

  void withoutADisplayItSaysSoAndEnds() {
    const TResult none = Run({});
    QCOMPARE(none.Status, 1);
    QVERIFY2(none.Err.startsWith(QStringLiteral("purgekey: no display")), qPrintable(none.Err));
    QCOMPARE(none.Out, QString());
    // A display that is named but not there: no abort either.
    const TResult gone = Run({}, QStringLiteral(":4242"));
    QCOMPARE(gone.Status, 1);
    QVERIFY2(gone.Err.contains(QStringLiteral("purgekey: no window can be opened: ")),
             qPrintable(gone.Err));
  }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
