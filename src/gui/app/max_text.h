#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace pellora {

// The Max fields (files per folder) in the window's language, as Qt texts. The
// job keeps the word for "no maximum" as it always has (kUnlimited, in job files
// and the store); English shows and accepts "Unlimited" for it.

// What a Max field shows for the model's text.
QString ShownMaxText(const std::string& stored);
// What the model keeps for a text typed into a Max field: the no-maximum word of
// either language (English case-insensitively) is kUnlimited, anything else is
// kept as typed.
std::string StoredMaxText(const QString& typed);
// The choices of a Max field's list, "no maximum" last.
QStringList MaxChoices();

}  // namespace pellora
