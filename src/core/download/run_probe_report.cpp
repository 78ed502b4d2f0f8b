// What a probe found, in words.
#include <algorithm>

#include "core/download/run_probe.h"
#include "core/net/base/sock_error.h"
#include "core/net/base/text_fields.h"
#include "core/net/tls/tls_channel.h"
#include "core/platform/int_conversion.h"
#include "core/platform/terminal_text.h"

namespace pellora {

namespace {

constexpr char kCaption[] = "終点の調査";

std::string Number(int32_t number) {
  return IntToStr(number);
}

// The failure that ended the probe, as a run says it, and that the probe ended.
TRunMessage FailureMessage(const TProbeResult& result, bool namesSettingKeys) {
  TRunMessage message{"原因不明のエラーです。", "エラー"};
  try {
    if (result.Failure) std::rethrow_exception(result.Failure);
  } catch (const ECertificateError& error) {
    message = CertificateErrorMessage(result.FailedNumber, error, namesSettingKeys);
  } catch (const ESockError& error) {
    message =
        ConnectionErrorMessage(result.FailedNumber, error, result.TimedOutAfterMs, result.ViaProxy);
  } catch (const EFileError& error) {
    message = CookieFileErrorMessage(result.CookieFile, error);
  } catch (const std::exception& error) {
    // The client's own words ("'99999' is not a valid port number") say what to fix.
    message.Text += "\n\n詳細 : " + std::string(error.what());
  }
  message.Text += "\n\n終点の調査を中止しました。";
  return message;
}

// Why the server's reply ended the probe.
std::string RefusalText(const TProbeResult& result) {
  const std::string where = "From : " + Number(result.FailedNumber) + "\n";
  const std::string code = " (" + Number(result.FailedCode) + ")";
  switch (result.End) {
    case TProbeEnd::Refused:
      if (result.FailedCode == 403) {
        return where + "サーバがアクセスを拒否したため" + code + "、終点の調査を中止しました。";
      }
      return where + "サーバが認証を求めたため" + code +
             "、終点の調査を中止しました。\n認証の設定（ユーザーIDとパスワード）を確認してください"
             "。";
    case TProbeEnd::ServerFailed:
      return where + "サーバエラーのため" + code + "、終点の調査を中止しました。";
    default:
      return {};
  }
}

std::string Outcome(const TProbeResult& result) {
  switch (result.End) {
    case TProbeEnd::EndFound: {
      std::string text = "ファイルがあるのは From : " + Number(*result.First) + " から " +
                         Number(*result.Last) + " までです。";
      if (*result.First != result.Start) {
        text += "\n始点 " + Number(result.Start) + " にはファイルがありません。最初のファイルは " +
                Number(*result.First) + " です。";
      }
      return text;
    }
    case TProbeEnd::NoEndFound: {
      std::string text = "終点が見つかりませんでした。\n";
      text += result.RequestLimitReached
                  ? "リクエスト数が上限の " + Number(TRunProbe::kMaxRequests) +
                        " 回に達したため、調査を打ち切りました。"
                  : "ファイル名で表せる最大の番号 " + Number(result.Highest) +
                        " まで、調べたすべての番号にファイルがありました。"
                        "サーバがどの番号にもファイルを返している可能性があります。";
      if (result.First && result.Last) {
        text += "\n見つかったファイル : From : " + Number(*result.First) + " から " +
                Number(*result.Last);
      }
      return text;
    }
    case TProbeEnd::NoStart: {
      const int64_t last = std::min<int64_t>(
          int64_t{result.Start} + std::max(TRunProbe::kStartSearch, result.Tolerance) - 1,
          result.Highest);
      return "From : " + Number(result.Start) + " から " + Number(static_cast<int32_t>(last)) +
             " までにファイルが見つかりませんでした。\n"
             "基本ディレクトリ、ファイル名、始点を確認してください。";
    }
    case TProbeEnd::Stopped: {
      std::string text = "終点の調査を中止しました。";
      if (result.Last) {
        text += "\nそれまでに見つかった最後のファイル : From : " + Number(*result.Last);
      }
      return text;
    }
    case TProbeEnd::Refused:
    case TProbeEnd::ServerFailed:
      return RefusalText(result);
    case TProbeEnd::ConnectionFailed:
    case TProbeEnd::LocalError:
      break;
  }
  return {};
}

}  // namespace

TRunMessage ProbeReport(const TProbeResult& result, bool namesSettingKeys) {
  TRunMessage message{Outcome(result), kCaption};
  if (result.End == TProbeEnd::ConnectionFailed || result.End == TProbeEnd::LocalError) {
    message = FailureMessage(result, namesSettingKeys);
  }
  if (result.End == TProbeEnd::LocalError) return message;  // nothing was asked

  std::string notes = "リクエスト数 : " + Number(result.Requests);
  if (result.Tolerance > 1) {
    notes += "\n" + Number(result.Tolerance - 1) +
             " 個までの連続した欠番は、その先にファイルがあれば続きとみなしました。";
  }
  if (const auto& placeholder = result.Placeholder) {
    // The server's words: a type is shown only as far as a message shows server text.
    const std::string type = placeholder->ContentType.empty()
                                 ? std::string("種類なし")
                                 : TerminalText(Shortened(placeholder->ContentType));
    const std::string length = placeholder->TotalLength >= 0
                                   ? std::to_string(placeholder->TotalLength) + " バイト"
                                   : std::string("長さ不明");
    notes += "\n存在しないはずのファイル " + TerminalText(placeholder->Url) +
             " にもサーバがファイルを返しました（" + length + "、" + type +
             "）。同じ長さと種類の応答はファイルなしとみなしました。";
  }
  if (result.WholeFiles > 0) {
    notes += "\n" + Number(result.WholeFiles) +
             " 件はサーバが範囲指定を無視してファイル全体を送ってきました（受信 計 " +
             std::to_string(result.BodyBytes) + " バイト）。";
  }
  message.Text += "\n\n" + notes;
  return message;
}

}  // namespace pellora
