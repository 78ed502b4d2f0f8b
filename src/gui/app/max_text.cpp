#include "gui/app/max_text.h"

#include <QCoreApplication>

#include "core/sequence/sequence_model.h"
#include "core/text/language.h"

namespace pellora {

namespace {

QString UnlimitedWord() {
  return QString::fromUtf8(kUnlimited);
}

// The word the window shows for no maximum: the translated one in English.
QString ShownUnlimitedWord() {
  if (CurrentLanguage() == TLanguage::Japanese) return UnlimitedWord();
  return QCoreApplication::translate("pellora::TMaxText", "無制限");
}

}  // namespace

QString ShownMaxText(const std::string& stored) {
  const QString text = QString::fromStdString(stored);
  return text == UnlimitedWord() ? ShownUnlimitedWord() : text;
}

std::string StoredMaxText(const QString& typed) {
  if (typed.compare(ShownUnlimitedWord(), Qt::CaseInsensitive) == 0) return kUnlimited;
  return typed.toStdString();
}

QStringList MaxChoices() {
  return {QStringLiteral("10"),    QStringLiteral("50"),   QStringLiteral("100"),
          QStringLiteral("256"),   QStringLiteral("500"),  QStringLiteral("1000"),
          QStringLiteral("2000"),  QStringLiteral("5000"), QStringLiteral("10000"),
          QStringLiteral("32767"), ShownUnlimitedWord()};
}

}  // namespace pellora
