#include "gui/download/retry_note.h"

#include <QCoreApplication>

namespace pellora {

namespace {

// The last part of a URL's path, which is what tells numbered files apart.
std::string FileNameOf(const std::string& url) {
  const size_t slash = url.find_last_of('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

}  // namespace

QString RetryNoteText(const TRetryNotice& notice, const std::string& currentUrl) {
  // Whole seconds, rounded up: a pause of 0.5 s is not "0 秒後".
  const long long seconds = notice.DelayMs > 0 ? (notice.DelayMs + 999) / 1000 : 0;
  const QString attempt = QString::number(notice.Attempt);
  const QString attempts = QString::number(notice.Attempts);
  const QString delay = QString::number(seconds);
  // One pass: a "%2" in a file name stays as it is.
  if (notice.Url == currentUrl) {
    return QCoreApplication::translate("pellora::TRetryNote", "（再試行 %1/%2、%3 秒後）")
        .arg(attempt, attempts, delay);
  }
  return QCoreApplication::translate("pellora::TRetryNote", "（%1 を再試行 %2/%3、%4 秒後）")
      .arg(QString::fromStdString(FileNameOf(notice.Url)), attempt, attempts, delay);
}

}  // namespace pellora
