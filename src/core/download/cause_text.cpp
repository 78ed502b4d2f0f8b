#include "core/download/cause_text.h"

#include "core/platform/file_system.h"
#include "core/platform/int_conversion.h"
#include "core/platform/terminal_text.h"

namespace pellora {

namespace {

// "host:port", an IPv6 address in brackets as in a URL.
std::string PeerText(const TSockCause& cause) {
  const std::string host =
      cause.Peer.find(':') != std::string::npos ? "[" + cause.Peer + "]" : cause.Peer;
  return host + ":" + std::to_string(cause.Port);
}

const char* PhaseText(TSockPhase phase) {
  switch (phase) {
    case TSockPhase::Connecting:
      return "接続中";
    case TSockPhase::TlsHandshake:
      return "TLSハンドシェイク中";
    case TSockPhase::Sending:
      return "リクエストの送信中";
    case TSockPhase::WaitingForReply:
      return "応答の待機中";
    case TSockPhase::ReceivingBody:
      return "本文の受信中";
    case TSockPhase::Lookup:
    case TSockPhase::None:
      break;
  }
  return "通信中";
}

// Bytes kept coming, but a line of them did not end in time: the bound was the
// time-out for the line, not silence.
std::string LineUnfinishedText(const TSockCause& cause) {
  const std::string what = cause.Phase == TSockPhase::WaitingForReply ? "応答ヘッダ" : "受信中の行";
  return PeerText(cause) + " からの" + what + "が " + std::to_string(cause.TimeOutMs) +
         " ミリ秒以内に最後まで届きませんでした（受信は続いていました）。";
}

std::string TimedOutText(const TSockCause& cause) {
  if (cause.LineUnfinished) return LineUnfinishedText(cause);
  const std::string during =
      cause.TimeOutMs != 0 ? std::to_string(cause.TimeOutMs) + " ミリ秒のあいだ" : "";
  if (cause.Phase == TSockPhase::Lookup) {
    const std::string within =
        cause.TimeOutMs != 0 ? " " + std::to_string(cause.TimeOutMs) + " ミリ秒以内に" : "";
    return "ホスト名 " + cause.Peer + " の検索が" + within + "終わりませんでした。";
  }
  return PeerText(cause) + " から" + (during.empty() ? "" : " " + during) + "応答がありません（" +
         PhaseText(cause.Phase) + "）。";
}

// How much of a cut body came: "（本文 100 バイト中 5 バイトを受信）".
std::string BodyCutText(const TSockCause& cause) {
  if (cause.BodyReceived < 0) return {};
  const std::string of =
      cause.BodyLength >= 0 ? std::to_string(cause.BodyLength) + " バイト中 " : std::string();
  return "（本文 " + of + std::to_string(cause.BodyReceived) + " バイトを受信）";
}

// The TLS layer's reason; the server's close is the one said in Japanese.
std::string TlsReasonText(const std::string& reason) {
  if (reason == "the server closed the connection") return "サーバが接続を閉じました";
  return reason;
}

std::string CauseSentence(const TSockCause& cause) {
  using TKind = TSockCause::TKind;
  switch (cause.Kind) {
    case TKind::HostNotFound:
      return "ホスト名 " + cause.Peer + " が見つかりません。";
    case TKind::Refused:
      return cause.Peer + " のポート " + std::to_string(cause.Port) + " への接続が拒否されました。";
    case TKind::Unreachable:
      return cause.Peer + " のポート " + std::to_string(cause.Port) + " に接続できません" +
             (cause.Detail.empty() ? "" : "（" + cause.Detail + "）") + "。";
    case TKind::TimedOut:
      return TimedOutText(cause);
    case TKind::Canceled:
      return "通信が中止されました。";
    case TKind::ClosedWithoutReply:
      return PeerText(cause) + " が応答を返さずに接続を閉じました。";
    case TKind::ClosedInReply:
      return PeerText(cause) + " が応答の途中で接続を閉じました" + BodyCutText(cause) + "。";
    case TKind::TlsFailed:
      return PeerText(cause) + " とのTLSハンドシェイクに失敗しました" +
             (cause.Detail.empty() ? "" : "（" + TlsReasonText(cause.Detail) + "）") + "。";
    case TKind::ProxyRefused:
      return "プロキシ " + PeerText(cause) + " が中継を拒否しました（" + cause.Detail + "）。";
    case TKind::RedirectRefused:
      return "サーバが示した転送先（Location）には従わず、ファイルを取得しませんでした（" +
             cause.Detail + "）。";
    case TKind::ReplyUntrusted:
      return "応答の長さや形式を読み取れないため、保存しませんでした（" + cause.Detail + "）。";
    case TKind::NotHttp:
      return PeerText(cause) + " の返したものはHTTPの応答ではありません（" + cause.Detail + "）。";
    case TKind::Unknown:
      break;
  }
  return {};
}

}  // namespace

std::string SockCauseText(const TSockCause& cause) {
  // A detail may hold a server's words (a status line, a header value): never
  // obeyed by whatever shows the sentence.
  return TerminalText(CauseSentence(cause));
}

std::string MissingFileReason(int32_t replyCode, bool redirectsExhausted) {
  if (redirectsExhausted) return "リダイレクトが多すぎます";
  switch (replyCode) {
    case 401:
      return "認証が拒否されました";
    case 407:
      return "プロキシの認証が拒否されました";
    case 403:
      return "アクセスが禁止されています";
    default:
      return {};
  }
}

std::string MissingFileStatus(int32_t replyCode, bool redirectsExhausted) {
  std::string meaning = MissingFileReason(replyCode, redirectsExhausted);
  if (meaning.empty()) {
    if (replyCode == 404) {
      meaning = "サーバにファイルがありません";
    } else if (replyCode == 410) {
      meaning = "ファイルはもう公開されていません";
    } else if (replyCode == 429) {
      meaning = "リクエストが多すぎます";
    } else if (replyCode >= 500 && replyCode <= 599) {
      meaning = "サーバエラーです";
    } else if (replyCode >= 400 && replyCode <= 499) {
      meaning = "リクエストが受け付けられませんでした";
    } else if (replyCode >= 300 && replyCode <= 399) {
      meaning = "リダイレクト先が示されていません";
    } else {
      meaning = "ファイルではない応答です";
    }
  }
  return IntToStr(replyCode) + " " + meaning;
}

std::string FolderCreationReason(int error) {
  return error != 0 ? DescribeFileError(error) : "原因は分かりません。";
}

}  // namespace pellora
