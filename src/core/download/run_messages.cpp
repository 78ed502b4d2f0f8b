#include "core/download/run_messages.h"

#include <cerrno>

#include "core/download/cause_text.h"
#include "core/platform/int_conversion.h"

namespace pellora {

namespace {

const char* CertProblemText(TCertProblem problem) {
  switch (problem) {
    case TCertProblem::Expired:
      return "証明書の有効期限が切れています。";
    case TCertProblem::NotYetValid:
      return "証明書の有効期間がまだ始まっていません。";
    case TCertProblem::WrongName:
      return "証明書がこのサーバ名のものではありません。";
    case TCertProblem::UnknownIssuer:
      return "証明書の発行者（認証局）が信頼されていません。";
    case TCertProblem::Revoked:
      return "証明書が失効しています。";
    case TCertProblem::Other:
      break;
  }
  return "証明書が正しくありません。";
}

// What the person can do about the certificate. The extra CA file helps only where
// the issuer is not trusted; a date or a name it cannot make right.
std::string CertAdvice(TCertProblem problem, bool namesSettingKeys) {
  switch (problem) {
    case TCertProblem::UnknownIssuer:
      return namesSettingKeys ? "社内の認証局などを信頼するには、設定 St_TrustedCaFile で"
                                "認証局の証明書ファイルを指定してください。"
                              : "社内の認証局などを信頼するには、オプションで"
                                "認証局の証明書ファイルを指定してください。";
    case TCertProblem::Expired:
      return "サーバの証明書が更新されるまで接続できません。"
             "コンピュータの時計が正しいかも確認してください。";
    case TCertProblem::NotYetValid:
      return "コンピュータの時計が正しいか確認してください。";
    case TCertProblem::WrongName:
      return "Fromのアドレスのサーバ名が証明書の名前と一致しているか確認してください。";
    case TCertProblem::Revoked:
    case TCertProblem::Other:
      break;
  }
  return {};
}

}  // namespace

TRunMessage ConnectionErrorMessage(int32_t fromNumber, const ESockError& error, uint32_t timeOutMs,
                                   bool viaProxy) {
  // A named cause reads the same whichever way the socket layer met it.
  const std::string cause = SockCauseText(error.Cause);
  if (cause.empty()) return ConnectionErrorMessage(fromNumber, error.what(), timeOutMs, viaProxy);
  TRunMessage message = ConnectionErrorMessage(fromNumber, std::string(), 0, viaProxy);
  message.Text += "\n\n原因 : " + cause;
  return message;
}

TRunMessage ConnectionErrorMessage(int32_t fromNumber, const std::string& reason,
                                   uint32_t timeOutMs, bool viaProxy) {
  std::string text = "From : " + IntToStr(fromNumber) + "\n" +
                     "Fromで指定されたサーバまでの接続が確立できません。\n"
                     "アドレスに間違いがないか確認してください。";
  if (viaProxy) {
    text += "\nProxyサーバを経由している場合は、そのアドレスも確認してください。";
  }
  // What the socket layer saw tells "refused" from "timed out" from "cut off".
  if (!reason.empty()) text += "\n\n詳細 : " + reason;
  if (timeOutMs != 0)
    text += "（" + std::to_string(timeOutMs) + " ミリ秒のあいだ応答がありません）";
  return {text, "接続エラー"};
}

TRunMessage CertificateErrorMessage(int32_t fromNumber, const ECertificateError& error,
                                    bool namesSettingKeys) {
  std::string text = "From : " + IntToStr(fromNumber) + "\n" + "サーバ " + error.Host +
                     " の証明書を確認できないため、接続を中止しました。\n" +
                     "理由 : " + CertProblemText(error.Problem) + "\n(" + error.Reason + ")";
  if (const std::string advice = CertAdvice(error.Problem, namesSettingKeys); !advice.empty()) {
    text += "\n\n" + advice;
  }
  return {text, "証明書エラー"};
}

TRunMessage CookieFileErrorMessage(const std::string& path, const EFileError& error) {
  // A folder, a device or a FIFO given as the file: what a reader refuses to open.
  const bool notAFile = error.Error == EISDIR || error.Error == EINVAL;
  const std::string reason = notAFile           ? "通常のファイルではありません。"
                             : error.Error != 0 ? DescribeFileError(error.Error)
                                                : error.what();
  return {"Cookieファイルを読み込めないため、ダウンロードを開始できません。\n" + path + "\n" +
              reason + "\n\nオプションのCookieファイルを確認してください。",
          "Cookieファイルエラー"};
}

std::string SkippedCookieLinesNote(size_t lines) {
  return "Cookieファイルの " + std::to_string(lines) +
         " 行はCookieとして読めなかったため、無視しました。";
}

}  // namespace pellora
