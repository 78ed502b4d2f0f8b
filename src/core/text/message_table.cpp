// The catalog's rows: each id with its Japanese and its English template.
#include <iterator>

#include "core/text/message_catalog.h"

namespace pellora {

namespace {

using enum TMessageId;

// Rows must stay in TMessageId order, because lookup is by position. Each language puts the {n}
// numbers where its word order needs them: in CauseClosedInReplyPart the English text uses {3}
// before {2}. A number may appear more than once, as {1} and {2} do in ContinuePackedKeys.
// NoReplyForMs and ReferenceValueSuffix begin with a space in English only, since they are
// appended to other text. Line breaks are written as \n inside the templates. The Japanese column
// of the last two rows is the same text as the Meaning of the Fr_Max and To_Max rows in the
// settings key table.
constexpr TMessageTemplate kTemplates[] = {
    // Why a connection failed. A phase names what was going on, in parentheses.
    {PhaseConnecting, "接続中", "connecting"},
    {PhaseTlsHandshake, "TLSハンドシェイク中", "TLS handshake"},
    {PhaseSending, "リクエストの送信中", "sending the request"},
    {PhaseWaitingForReply, "応答の待機中", "waiting for the reply"},
    {PhaseReceivingBody, "本文の受信中", "receiving the body"},
    {PhaseCommunicating, "通信中", "in transfer"},
    {CauseReplyHeaderUnfinished,
     "{1} からの応答ヘッダが {2} ミリ秒以内に最後まで届きませんでした（受信は続いていました）。",
     "The reply header from {1} did not arrive in full within {2} ms (data was still "
     "coming in)."},
    {CauseLineUnfinished,
     "{1} からの受信中の行が {2} ミリ秒以内に最後まで届きませんでした（受信は続いていました）。",
     "A line from {1} did not arrive in full within {2} ms (data was still coming in)."},
    {CauseLookupTimedOut, "ホスト名 {1} の検索が終わりませんでした。",
     "The lookup of the host name {1} did not finish."},
    {CauseLookupTimedOutWithin, "ホスト名 {1} の検索が {2} ミリ秒以内に終わりませんでした。",
     "The lookup of the host name {1} did not finish within {2} ms."},
    {CauseNoReply, "{1} から応答がありません（{2}）。", "No reply from {1} ({2})."},
    {CauseNoReplyFor, "{1} から {2} ミリ秒のあいだ応答がありません（{3}）。",
     "No reply from {1} for {2} ms ({3})."},
    {CauseHostNotFound, "ホスト名 {1} が見つかりません。", "The host name {1} was not found."},
    {CauseRefused, "{1} のポート {2} への接続が拒否されました。",
     "{1} refused the connection to port {2}."},
    {CauseUnreachable, "{1} のポート {2} に接続できません。", "Cannot connect to {1} port {2}."},
    {CauseUnreachableDetail, "{1} のポート {2} に接続できません（{3}）。",
     "Cannot connect to {1} port {2} ({3})."},
    {CauseCanceled, "通信が中止されました。", "The transfer was canceled."},
    {CauseClosedWithoutReply, "{1} が応答を返さずに接続を閉じました。",
     "{1} closed the connection without a reply."},
    {CauseClosedInReply, "{1} が応答の途中で接続を閉じました。",
     "{1} closed the connection in the middle of the reply."},
    {CauseClosedInReplyPart,
     "{1} が応答の途中で接続を閉じました（本文 {2} バイト中 {3} バイトを受信）。",
     "{1} closed the connection in the middle of the reply ({3} of {2} body bytes "
     "received)."},
    {CauseClosedInReplyReceived, "{1} が応答の途中で接続を閉じました（本文 {2} バイトを受信）。",
     "{1} closed the connection in the middle of the reply ({2} body bytes received)."},
    {CauseTlsFailed, "{1} とのTLSハンドシェイクに失敗しました。",
     "The TLS handshake with {1} failed."},
    {CauseTlsFailedDetail, "{1} とのTLSハンドシェイクに失敗しました（{2}）。",
     "The TLS handshake with {1} failed ({2})."},
    {TlsServerClosed, "サーバが接続を閉じました", "the server closed the connection"},
    {CauseProxyRefused, "プロキシ {1} が中継を拒否しました（{2}）。",
     "The proxy {1} refused to pass the request on ({2})."},
    {CauseRedirectRefused,
     "サーバが示した転送先（Location）には従わず、ファイルを取得しませんでした（{1}）。",
     "The redirect (Location) the server gave was not followed, and no file was fetched "
     "({1})."},
    {CauseReplyUntrusted, "応答の長さや形式を読み取れないため、保存しませんでした（{1}）。",
     "The reply was not stored: its length or form could not be read ({1})."},
    {CauseNotHttp, "{1} の返したものはHTTPの応答ではありません（{2}）。",
     "What {1} sent back is not an HTTP reply ({2})."},
    {CauseStreamReset, "{1} がストリームを中止しました（HTTP/2 RST_STREAM {2}）。",
     "{1} reset the stream (HTTP/2 RST_STREAM {2})."},
    {CauseConnectionEnded, "{1} がHTTP/2の接続を終了しました（GOAWAY {2}）。",
     "{1} ended the HTTP/2 connection (GOAWAY {2})."},
    {CauseHttp2Failed, "{1} とのHTTP/2通信に失敗しました（{2}）。",
     "HTTP/2 with {1} failed ({2})."},

    // Why a reply is no file; after a status code.
    {ReasonTooManyRedirects, "リダイレクトが多すぎます", "too many redirects"},
    {ReasonAuthorizationRefused, "認証が拒否されました", "authorization refused"},
    {ReasonProxyAuthorizationRefused, "プロキシの認証が拒否されました",
     "proxy authorization refused"},
    {ReasonForbidden, "アクセスが禁止されています", "access forbidden"},
    {StatusNotOnServer, "サーバにファイルがありません", "no such file on the server"},
    {StatusGone, "ファイルはもう公開されていません", "the file is no longer published"},
    {StatusTooManyRequests, "リクエストが多すぎます", "too many requests"},
    {StatusServerError, "サーバエラーです", "server error"},
    {StatusRequestRefused, "リクエストが受け付けられませんでした", "request not accepted"},
    {StatusNoRedirectTarget, "リダイレクト先が示されていません", "no redirect target given"},
    {StatusNotAFile, "ファイルではない応答です", "not a file"},
    {PlaceholderReason, "代替ページ", "placeholder page"},
    {PlaceholderStatus, "200 代替ページ（存在しない番号への応答と同じ内容です）",
     "200 placeholder page (the same as the reply to a number that does not exist)"},
    {CauseUnknown, "原因は分かりません。", "The cause is unknown."},

    // File-system errors.
    {FileNotFound, "ファイルまたはフォルダが見つかりません。", "File or folder not found."},
    {FileAccessDenied, "アクセスが拒否されました。", "Access denied."},
    {FileIsFolder, "同じ名前のフォルダがあります。", "A folder of the same name exists."},
    {FileNotFolder, "パスの途中がフォルダではありません。", "Part of the path is not a folder."},
    {FileDiskFull, "ディスクの空き容量が足りません。", "Not enough free disk space."},
    {FileReadOnly, "読み取り専用の場所です。", "The location is read-only."},
    {FileNameTooLong, "名前が長すぎます。", "The name is too long."},
    {FileTooLarge, "ファイルが大きすぎます。", "The file is too large."},
    {FileExists, "同じ名前のファイルがあります。", "A file of the same name exists."},
    {FileTooManyLinks, "シンボリックリンクが多すぎます。", "Too many symbolic links."},
    {FileFolderFull, "フォルダの中の項目が多すぎます。", "The folder holds too many entries."},
    {FileInputOutput, "ディスクの読み書きでエラーが起きました。",
     "An error occurred while reading or writing the disk."},
    {FileNotRegular, "通常のファイルではありません。", "Not a regular file."},

    // Messages of a run.
    {CertExpired, "証明書の有効期限が切れています。", "The certificate has expired."},
    {CertNotYetValid, "証明書の有効期間がまだ始まっていません。",
     "The certificate is not valid yet."},
    {CertWrongName, "証明書がこのサーバ名のものではありません。",
     "The certificate is not for this server name."},
    {CertUnknownIssuer, "証明書の発行者（認証局）が信頼されていません。",
     "The certificate's issuer (certificate authority) is not trusted."},
    {CertRevoked, "証明書が失効しています。", "The certificate has been revoked."},
    {CertInvalid, "証明書が正しくありません。", "The certificate is not valid."},
    {CertAdviceTrustSetting,
     "社内の認証局などを信頼するには、設定 St_TrustedCaFile で認証局の証明書ファイルを指定して"
     "ください。",
     "To trust a certificate authority such as your organization's, give its certificate "
     "file in the setting St_TrustedCaFile."},
    {CertAdviceTrustOptions,
     "社内の認証局などを信頼するには、オプションで認証局の証明書ファイルを指定してください。",
     "To trust a certificate authority such as your organization's, give its certificate "
     "file in the options."},
    {CertAdviceExpired,
     "サーバの証明書が更新されるまで接続できません。コンピュータの時計が正しいかも確認してくださ"
     "い。",
     "No connection is possible until the server's certificate is renewed. Also check that "
     "the computer's clock is right."},
    {CertAdviceClock, "コンピュータの時計が正しいか確認してください。",
     "Check that the computer's clock is right."},
    {CertAdviceWrongName,
     "Fromのアドレスのサーバ名が証明書の名前と一致しているか確認してください。",
     "Check that the server name in the From address matches the name in the certificate."},
    {CertificateError,
     "From : {1}\nサーバ {2} の証明書を確認できないため、接続を中止しました。\n理由 : {3}\n({4})",
     "From: {1}\nThe connection was abandoned: the certificate of the server {2} could not be "
     "verified.\nReason: {3}\n({4})"},
    {CaptionCertificateError, "証明書エラー", "Certificate Error"},
    {ConnectionFailed,
     "From : {1}\nFromで指定されたサーバまでの接続が確立できません。\nアドレスに間違いがないか確認"
     "してください。",
     "From: {1}\nNo connection could be made to the server given in From.\nCheck that the "
     "address is right."},
    {ConnectionProxyHint, "Proxyサーバを経由している場合は、そのアドレスも確認してください。",
     "If you go through a proxy server, check its address too."},
    {NoReplyForMs, "（{1} ミリ秒のあいだ応答がありません）", " (no reply for {1} ms)"},
    {DetailLine, "詳細 : {1}", "Details: {1}"},
    {CauseLine, "原因 : {1}", "Cause: {1}"},
    {ReasonLine, "理由 : {1}", "Reason: {1}"},
    {CaptionConnectionError, "接続エラー", "Connection Error"},
    {CookieFileUnreadable,
     "Cookieファイルを読み込めないため、ダウンロードを開始できません。\n{1}\n{2}\n\nオプションのCo"
     "okieファイルを確認してください。",
     "The download cannot start: the cookies file cannot be read.\n{1}\n{2}\n\nCheck the "
     "cookies file in the options."},
    {CaptionCookieFileError, "Cookieファイルエラー", "Cookies File Error"},
    {SkippedCookieLines, "Cookieファイルの {1} 行はCookieとして読めなかったため、無視しました。",
     "Lines of the cookies file ignored as not cookies: {1}"},
    {UnknownError, "原因不明のエラーです。", "An unknown error occurred."},
    {CaptionError, "エラー", "Error"},
    {CaptionDownloading, "ダウンロード中", "Downloading"},
    {StoreFailed, "ファイルを保存できませんでした。\n{1}\n{2}",
     "The file could not be saved.\n{1}\n{2}"},
    {WriteFailed, "書き込みに失敗しました。", "Writing failed."},
    {CaptionStoreError, "保存エラー", "Save Error"},
    {SummaryStopped,
     "ダウンロードを強制終了しました。\n\nダウンロードファイル数 : {1}\n\nFrom : {2} , To : {3}で"
     "中断しました。",
     "The download was stopped.\n\nFiles downloaded: {1}\n\nStopped at From: {2}, To: {3}."},
    {CaptionStopped, "強制終了", "Stopped"},
    {SummaryFinished, "ダウンロードが終わりました。\n\nダウンロードファイル数 : {1}",
     "Download finished.\n\nFiles downloaded: {1}"},
    {SummaryMissingRun, "{1} 個続けてファイルが存在しなかったため、From : {2} で終了しました。",
     "Ended at From: {2} after {1} missing files in a row."},
    {CaptionFinished, "完了", "Finished"},
    {ContinuePackedKeys,
     "続きは From : {1} (To : {2}) からです。--set Fr_StartPoint={1} --set To_StartPoint={2} "
     "実行し直すと、そこから続きます。",
     "The rest starts at From: {1} (To: {2}). To continue from there, run again with --set "
     "Fr_StartPoint={1} --set To_StartPoint={2}"},
    {ContinuePackedFields,
     "続きは From : {1} (To : {2}) からです。From の始点を {1} に、To の始点を {2} にして実行し"
     "直すと、そこから続きます。",
     "The rest starts at From: {1} (To: {2}). To continue from there, set the From start to "
     "{1} and the To start to {2} and run again."},
    {ContinueSkipKeys,
     "続きは From : {1} からです。--set St_SkipIfExist=true で実行し直すと、保存済みのファイルを"
     "飛ばしてそこから続きます。",
     "The rest starts at From: {1}. To skip the files already stored and continue from there, "
     "run again with --set St_SkipIfExist=true"},
    {ContinueSkipOption,
     "続きは From : {1} からです。「保存先にファイルがあるものはダウンロードしない」で実行し直す"
     "と、保存済みのファイルを飛ばしてそこから続きます。",
     "The rest starts at From: {1}. To skip the files already stored and continue from there, "
     "turn on \"Skip files that already exist at the destination\" in the options and start "
     "the download again."},
    {MissingFilesLine, "ダウンロードできなかったファイル : {1} (From : {2})",
     "Files not downloaded: {1} (From: {2})"},
    {MissingNumbersMore, "{1} ほか {2} 個", "{1} and {2} more"},
    {MissingNeedsAuthorization, "認証が必要", "authorization required"},
    {MissingForbidden, "アクセス禁止", "access forbidden"},
    {MissingServerError, "サーバエラー", "server error"},
    {MissingNotOnServer, "サーバにファイルがありません", "not on the server"},
    {MissingNotAFile, "ファイル以外の応答", "not a file"},
    {FilePlace, "ファイル {1} / {2}", "File {1} of {2}"},
    {Transfers, "転送中 {1} 件  合計 {2}", "Transfers: {1}  total {2}"},

    // The checks before a run.
    {NoToFolder,
     "Toの基本フォルダが指定されていません。\nToの基本フォルダを入力してから再実行してください。",
     "No To base folder is given.\nEnter the To base folder and run again."},
    {ToFolderMissing, "Toの基本フォルダが存在しません。\n{1}\n新しくフォルダを作成しますか？",
     "The To base folder does not exist.\n{1}\nCreate the folder?"},
    {CaptionToFolderMissing, "Toの基本フォルダがありません", "No To Base Folder"},
    {FolderCreationFailed,
     "フォルダの作成に失敗しました。\nToの基準フォルダを存在するフォルダに変更してから再実行してく"
     "だ"
     "さい。\n\n{1}\n理由 : {2}",
     "The folder could not be created.\nChange the To base folder to one that exists and run "
     "again.\n\n{1}\nReason: {2}"},
    {ChangeToFolder, "Toの基準フォルダを存在するフォルダに変更してから再実行してください。",
     "Change the To base folder to one that exists and run again."},
    {CaptionInputError, "入力エラー", "Input Error"},
    {SchemeUnsupported,
     "「{1}:」のアドレスには対応していません。\nFromの基本ディレクトリ(URL)は http:// または "
     "https:// で始めてください。",
     "Addresses beginning with \"{1}:\" are not supported.\nBegin the From base directory (URL) "
     "with http:// or https://."},
    {UserInfoInAddressKeys,
     "Fromのアドレスにユーザ名やパスワードは書けません。\nユーザ名は St_UserID、パスワードは "
     "St_Password に指定し、St_RequireAuth を true にしてください。",
     "The From address cannot hold a user name or a password.\nGive the user name in "
     "St_UserID and the password in St_Password, and set St_RequireAuth to true."},
    {UserInfoInAddressOptions,
     "Fromのアドレスにユーザ名やパスワードは書けません。\nオプションの「User認証が必要」をオンに"
     "して、ユーザ名はUserID、パスワードはパスワードの欄に入力してください。",
     "The From address cannot hold a user name or a password.\nTurn on user authorization in "
     "the options and enter the user name under UserID and the password under Password."},
    {LabelProxyServer, "オプションのProxyサーバ", "The proxy server in the options"},
    {LabelUserId, "オプションのUserID", "The UserID in the options"},
    {LabelPassword, "オプションのパスワード", "The password in the options"},
    {LabelAgent, "オプションのAGENT", "The User-Agent text in the options"},
    {LabelReferer, "オプションのREFERER", "The Referer text in the options"},
    {LabelMailAddress, "オプションのMail Address", "The mail address in the options"},
    {LabelFromDir, "Fromの基本ディレクトリ(URL)", "The From base directory (URL)"},
    {LabelFromFile, "Fromのファイル名", "The From file name"},
    {LineBreakInText,
     "{1}に改行文字またはNUL文字が含まれています。\n取り除いてから再実行してください。",
     "{1} contains a line break or a NUL character.\nRemove it and run again."},
    {ColonInUserId,
     "{1}に「:」（コロン）は使えません。\nBASIC認証では、最初のコロンの後ろがパスワードとして扱わ"
     "れます。",
     "{1} cannot contain \":\" (a colon).\nBasic authorization takes what follows the first "
     "colon as the password."},

    // The job's fields and files.
    {CaptionIntegerError, "整数エラー", "Integer Error"},
    {UnexpectedError, "予期せぬエラーが発生しました。", "An unexpected error occurred."},
    {NumberNotInteger, "数値部分の範囲が整数でないか、\nまたは絶対値が大きすぎます。",
     "A number of the range is not an integer,\nor it is too large."},
    {MaxNotInteger, "最大ファイル数が整数でないか、\nまたは絶対値が大きすぎます。",
     "The maximum number of files is not an integer,\nor it is too large."},
    {CaptionMaxUnexpected, "最大ファイル数の予期せぬエラー",
     "Unexpected Error in the Maximum Number of Files"},
    {CaptionNumberUnexpected, "数値部分の予期せぬエラー", "Unexpected Error in a Number"},
    {CaptionOrderError, "大小関係エラー", "Range Error"},
    {FromStartAboveEnd, "Fromの始点を、終点より小さい数値にしてください。",
     "Make the From start no greater than the From end."},
    {ToStartAboveEnd, "Toの始点を、終点より小さい数値にしてください。",
     "Make the To start no greater than the To end."},
    {ReferenceValueSuffix, "（参考値）", " (estimate)"},
    {Unlimited, "無制限", "Unlimited"},
    {SettingsFileTooLarge, "設定ファイルとしては大きすぎます（{1} KiB まで）。",
     "Too large for a settings file (at most {1} KiB)."},
    {NotSettingsFile, "Pelloraの設定ファイルではありません。", "Not a Pellora settings file."},
    {SettingsFileUnreadable, "設定ファイル \"{1}\" を読み込めませんでした。\n{2}",
     "The settings file \"{1}\" could not be read.\n{2}"},
    {SettingsFileUnsaved, "設定ファイル \"{1}\" を保存できませんでした。\n{2}",
     "The settings file \"{1}\" could not be saved.\n{2}"},
    {SettingsValueNotInteger,
     "設定ファイル \"{1}\" の {2} 行目: {3} の値 \"{4}\" が整数ではありません。\nこの行から後は読"
     "み込まれていません。",
     "Settings file \"{1}\", line {2}: the value \"{4}\" of {3} is not an integer.\nThis line "
     "and the ones after it were not read."},
    {CaptionSettingsFile, "設定ファイル", "Settings File"},

    // The end probe.
    {CaptionProbe, "終点の調査", "End Probe"},
    {ProbeStopped, "終点の調査を中止しました。", "The probe for the end was stopped."},
    {ProbeAccessRefused,
     "From : {1}\nサーバがアクセスを拒否したため ({2})、終点の調査を中止しまし"
     "た。",
     "From: {1}\nThe probe for the end was stopped: the server refused access ({2})."},
    {ProbeAuthorizationRequired,
     "From : {1}\nサーバが認証を求めたため "
     "({2})、終点の調査を中止しました。\n認証の設定（ユーザーIDと"
     "パスワード）を確認してください。",
     "From: {1}\nThe probe for the end was stopped: the server asked for authorization "
     "({2}).\nCheck the authorization settings (user ID and password)."},
    {ProbeServerFailed, "From : {1}\nサーバエラーのため ({2})、終点の調査を中止しました。",
     "From: {1}\nThe probe for the end was stopped: server error ({2})."},
    {ProbeFound, "ファイルがあるのは From : {1} から {2} までです。",
     "Files were found from From: {1} to {2}."},
    {ProbeNoFileAtStart, "始点 {1} にはファイルがありません。最初のファイルは {2} です。",
     "There is no file at the start, {1}. The first file is {2}."},
    {ProbeNoEnd, "終点が見つかりませんでした。", "No end was found."},
    {ProbeRequestLimit, "リクエスト数が上限の {1} 回に達したため、調査を打ち切りました。",
     "The probe stopped at its limit of {1} requests."},
    {ProbeEveryNumber,
     "ファイル名で表せる最大の番号 {1} まで、調べたすべての番号にファイルがありました。サーバがど"
     "の番号にもファイルを返している可能性があります。",
     "Every number tried had a file, up to {1}, the highest the file name can hold. The server "
     "may be answering any number with a file."},
    {ProbeFoundSoFar, "見つかったファイル : From : {1} から {2}", "Files found: From: {1} to {2}"},
    {ProbeNoStart,
     "From : {1} から {2} までにファイルが見つかりませんでした。\n基本ディレクトリ、ファイル名、始"
     "点を確認してください。",
     "No file was found from From: {1} to {2}.\nCheck the base directory, the file name and "
     "the start."},
    {ProbeLastFound, "それまでに見つかった最後のファイル : From : {1}",
     "Last file found until then: From: {1}"},
    {ProbeRequests, "リクエスト数 : {1}", "Requests: {1}"},
    {ProbeTolerance, "{1} 個までの連続した欠番は、その先にファイルがあれば続きとみなしました。",
     "Runs of up to {1} missing numbers were taken as gaps where a file followed."},
    {ProbePlaceholder,
     "存在しないはずのファイル {1} にもサーバがファイルを返しました（{2}、{3}）。同じ長さと種類"
     "の応答はファイルなしとみなしました。",
     "The server returned a file even for {1}, which should not exist ({2}, {3}). Replies of "
     "the same length and type counted as missing."},
    {ProbeNoType, "種類なし", "no type"},
    {ProbeBytes, "{1} バイト", "{1} bytes"},
    {ProbeUnknownLength, "長さ不明", "length unknown"},
    {ProbeWholeFiles,
     "{1} 件はサーバが範囲指定を無視してファイル全体を送ってきました（受信 計 {2} バイト）。",
     "For {1} requests the server ignored the byte range asked for and sent the whole file "
     "({2} bytes received in all)."},

    // pellora-cli's own lines.
    {CliPreview, "From 始点: {1}\nFrom 終点: {2}\nTo 始点: {3}\nTo 終点: {4}\n",
     "From start: {1}\nFrom end: {2}\nTo start: {3}\nTo end: {4}\n"},
    {CliProbeStatus, "調査中: リクエスト {1}  ファイルあり {2}  ファイルなし {3}  確認中 {4}",
     "Probing: requests {1}  present {2}  missing {3}  asking {4}"},
    {CliProbeUsage, "\nこの範囲をダウンロードするには、次を付けて実行してください:\n{1}\n",
     "\nTo download this range, run with:\n{1}\n"},
    {CliAskAfterMissing,
     "{1}\nFromのファイルが読み取れませんでした。ダウンロードを続行しますか？\n{2}  [s] "
     "このファイル"
     "を飛ばして続行  [q] ダウンロードを中止  [i] 今後、エラーを無視する\n> ",
     "{1}\nThe From file could not be read. Go on with the download?\n{2}  [s] skip this file "
     "and go on  [q] stop the download  [i] ignore such errors from now on\n> "},
    // The Japanese are the lines pellora-cli has always listed for these keys.
    {CliFromMaxMeaning, "remote files per numbered folder (無制限: no folders)",
     "remote files per numbered folder (Unlimited: no folders)"},
    {CliToMaxMeaning, "local files per numbered folder (無制限: no folders)",
     "local files per numbered folder (Unlimited: no folders)"},
};

// A row for every id, in the order of the ids: the lookup is by position.
constexpr bool InIdOrder() {
  // A missing, duplicated or swapped row leaves some row at an index that differs from its Id, and
  // the check returns false.
  for (size_t i = 0; i < std::size(kTemplates); ++i) {
    if (static_cast<size_t>(kTemplates[i].Id) != i) return false;
  }
  // The size test catches rows missing from the end, where every remaining row still sits at its
  // own index. It counts ids up to CliToMaxMeaning, so it assumes that id is the last enumerator.
  return std::size(kTemplates) == static_cast<size_t>(CliToMaxMeaning) + 1;
}
// Evaluated at compile time, so a catalog out of step with the enum stops the build with this
// message instead of showing the wrong text at run time.
static_assert(InIdOrder(), "the catalog needs one row per id, in the order of TMessageId");

}  // namespace

// A view over the static array, valid for the whole run; TemplateIn indexes it by an id's numeric
// value.
std::span<const TMessageTemplate> MessageTemplates() {
  return kTemplates;
}

}  // namespace pellora
