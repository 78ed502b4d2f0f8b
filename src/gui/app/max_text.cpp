/*
 * Converts the Max field texts between the Qt side and the sequence model: each function only
 * changes between QString and std::string, and the model's MaxFieldShown and MaxFieldTyped decide
 * the texts.
 */
#include "gui/app/max_text.h"

#include "core/sequence/sequence_model.h"

namespace pellora {

QString ShownMaxText(const std::string& stored) {
  return QString::fromStdString(MaxFieldShown(stored));
}

std::string StoredMaxText(const QString& typed) {
  return MaxFieldTyped(typed.toStdString());
}

QStringList MaxChoices() {
  // The last choice is kUnlimited passed through MaxFieldShown, so it reads exactly as a stored
  // no-maximum value is shown.
  return {QStringLiteral("10"),
          QStringLiteral("50"),
          QStringLiteral("100"),
          QStringLiteral("256"),
          QStringLiteral("500"),
          QStringLiteral("1000"),
          QStringLiteral("2000"),
          QStringLiteral("5000"),
          QStringLiteral("10000"),
          QStringLiteral("32767"),
          QString::fromStdString(MaxFieldShown(kUnlimited))};
}

}  // namespace pellora
