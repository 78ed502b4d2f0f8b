#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/text/language.h"

namespace pellora {

// Every text the core and pellora-cli show to people, in Japanese and English side by
// side: one template per sentence, its variable parts written {1}, {2}, ... so that
// each language puts them where its own word order wants them. Words that are not
// shown to people (keys, protocol text, file formats) do not belong here, nor do the
// texts that are English in both languages (the socket layer's, the command line's).
enum class TMessageId {
  // Why a connection failed (SockCauseText).
  PhaseConnecting,
  PhaseTlsHandshake,
  PhaseSending,
  PhaseWaitingForReply,
  PhaseReceivingBody,
  PhaseCommunicating,
  CauseReplyHeaderUnfinished,
  CauseLineUnfinished,
  CauseLookupTimedOut,
  CauseLookupTimedOutWithin,
  CauseNoReply,
  CauseNoReplyFor,
  CauseHostNotFound,
  CauseRefused,
  CauseUnreachable,
  CauseUnreachableDetail,
  CauseCanceled,
  CauseClosedWithoutReply,
  CauseClosedInReply,
  CauseClosedInReplyPart,
  CauseClosedInReplyReceived,
  CauseTlsFailed,
  CauseTlsFailedDetail,
  TlsServerClosed,
  CauseProxyRefused,
  CauseRedirectRefused,
  CauseReplyUntrusted,
  CauseNotHttp,
  CauseStreamReset,
  CauseConnectionEnded,
  CauseHttp2Failed,

  // Why a reply is no file, and its status for the question after a missing file.
  ReasonTooManyRedirects,
  ReasonAuthorizationRefused,
  ReasonProxyAuthorizationRefused,
  ReasonForbidden,
  StatusNotOnServer,
  StatusGone,
  StatusTooManyRequests,
  StatusServerError,
  StatusRequestRefused,
  StatusNoRedirectTarget,
  StatusNotAFile,
  PlaceholderReason,
  PlaceholderStatus,
  CauseUnknown,

  // File-system errors (DescribeFileError).
  FileNotFound,
  FileAccessDenied,
  FileIsFolder,
  FileNotFolder,
  FileDiskFull,
  FileReadOnly,
  FileNameTooLong,
  FileTooLarge,
  FileExists,
  FileTooManyLinks,
  FileFolderFull,
  FileInputOutput,
  FileNotRegular,

  // Messages of a run.
  CertExpired,
  CertNotYetValid,
  CertWrongName,
  CertUnknownIssuer,
  CertRevoked,
  CertInvalid,
  CertAdviceTrustSetting,
  CertAdviceTrustOptions,
  CertAdviceExpired,
  CertAdviceClock,
  CertAdviceWrongName,
  CertificateError,
  CaptionCertificateError,
  ConnectionFailed,
  ConnectionProxyHint,
  NoReplyForMs,
  DetailLine,
  CauseLine,
  ReasonLine,
  CaptionConnectionError,
  CookieFileUnreadable,
  CaptionCookieFileError,
  SkippedCookieLines,
  UnknownError,
  CaptionError,
  CaptionDownloading,
  StoreFailed,
  WriteFailed,
  CaptionStoreError,
  SummaryStopped,
  CaptionStopped,
  SummaryFinished,
  SummaryMissingRun,
  CaptionFinished,
  ContinuePackedKeys,
  ContinuePackedFields,
  ContinueSkipKeys,
  ContinueSkipOption,
  MissingFilesLine,
  MissingNumbersMore,
  MissingNeedsAuthorization,
  MissingForbidden,
  MissingServerError,
  MissingNotOnServer,
  MissingNotAFile,
  FilePlace,
  Transfers,

  // The checks before a run.
  NoToFolder,
  ToFolderMissing,
  CaptionToFolderMissing,
  FolderCreationFailed,
  ChangeToFolder,
  CaptionInputError,
  SchemeUnsupported,
  UserInfoInAddressKeys,
  UserInfoInAddressOptions,
  LabelProxyServer,
  LabelUserId,
  LabelPassword,
  LabelAgent,
  LabelReferer,
  LabelMailAddress,
  LabelFromDir,
  LabelFromFile,
  LineBreakInText,
  ColonInUserId,

  // The job's fields and files.
  CaptionIntegerError,
  UnexpectedError,
  NumberNotInteger,
  MaxNotInteger,
  CaptionMaxUnexpected,
  CaptionNumberUnexpected,
  CaptionOrderError,
  FromStartAboveEnd,
  ToStartAboveEnd,
  ReferenceValueSuffix,
  Unlimited,
  SettingsFileTooLarge,
  NotSettingsFile,
  SettingsFileUnreadable,
  SettingsFileUnsaved,
  SettingsValueNotInteger,
  CaptionSettingsFile,

  // The end probe.
  CaptionProbe,
  ProbeStopped,
  ProbeAccessRefused,
  ProbeAuthorizationRequired,
  ProbeServerFailed,
  ProbeFound,
  ProbeNoFileAtStart,
  ProbeNoEnd,
  ProbeRequestLimit,
  ProbeEveryNumber,
  ProbeFoundSoFar,
  ProbeNoStart,
  ProbeLastFound,
  ProbeRequests,
  ProbeTolerance,
  ProbePlaceholder,
  ProbeNoType,
  ProbeBytes,
  ProbeUnknownLength,
  ProbeWholeFiles,

  // pellora-cli's own lines.
  CliPreview,
  CliProbeStatus,
  CliProbeUsage,
  CliAskAfterMissing,
  CliFromMaxMeaning,
  CliToMaxMeaning,
};

// One row of the catalog: the id and its template in each language.
struct TMessageTemplate {
  TMessageId Id;
  const char* Japanese;
  const char* English;
};

// The whole catalog, in the order of TMessageId.
std::span<const TMessageTemplate> MessageTemplates();

// The template of `id` in `language`, placeholders not filled.
std::string_view TemplateIn(TLanguage language, TMessageId id);

// A template with its placeholders filled: {n} becomes args[n - 1] (an argument is
// never read for placeholders itself); a brace that starts no placeholder is kept.
std::string FillTemplate(std::string_view pattern,
                         std::initializer_list<std::string_view> args = {});

// The text of `id` in `language` / in CurrentLanguage().
std::string TextIn(TLanguage language, TMessageId id,
                   std::initializer_list<std::string_view> args = {});
std::string Text(TMessageId id, std::initializer_list<std::string_view> args = {});

}  // namespace pellora
