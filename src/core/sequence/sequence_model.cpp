/*
 * Holds the text of both sides' fields and recomputes a side whenever one of them changes. SetText
 * and SetDepth store a value and, only when it differs, call RunHandler, which runs SideChange for
 * that side. SideChange checks the numbers, derives the To end, decides the folder hierarchy and
 * depth, and builds the two previews. For the From side it then copies linked fields to the To
 * side through SetText, so one edit can cascade through both sides. The change-only rule is what
 * ends these cascades. Errors reach the message handler through Report and stay in InputError.
 */
#include "core/sequence/sequence_model.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/platform/int_conversion.h"
#include "core/sequence/mapping.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

TFieldError NumberError() {
  return {Text(TMessageId::NumberNotInteger), Text(TMessageId::CaptionIntegerError)};
}
TFieldError MaxError() {
  return {Text(TMessageId::MaxNotInteger), Text(TMessageId::CaptionIntegerError)};
}

constexpr std::array<TFieldId, 4> kNumberFields{TFieldId::FromStart, TFieldId::FromEnd,
                                                TFieldId::ToStart, TFieldId::ToEnd};

// Relies on the enum order: every From id is at or before FromMax, and every To id comes after it.
TSide SideOf(TFieldId id) {
  return id <= TFieldId::FromMax ? TSide::From : TSide::To;
}

// An empty number field counts as 0; the caller has checked the others.
int32_t NumberOrZero(const std::string& text) {
  return text.empty() ? 0 : StrToInt(text);
}

}  // namespace

TSequenceModel::TSequenceModel(TSequenceOptions options) : Options(options) {
  FromFields.Dir = kDefaultFromDir;
}

const std::string& TSequenceModel::Text(TFieldId id) const {
  // The non-const TextRef only selects a member and returns a reference to it, so calling it here
  // changes nothing.
  return const_cast<TSequenceModel*>(this)->TextRef(id);
}

std::string& TSequenceModel::TextRef(TFieldId id) {
  TSideFields& side = Fields(SideOf(id));
  switch (id) {
    case TFieldId::FromDir:
    case TFieldId::ToDir:
      return side.Dir;
    case TFieldId::FromFile:
    case TFieldId::ToFile:
      return side.File;
    case TFieldId::FromStart:
    case TFieldId::ToStart:
      return side.Start;
    case TFieldId::FromEnd:
    case TFieldId::ToEnd:
      return side.End;
    case TFieldId::FromMax:
    case TFieldId::ToMax:
      // FromMax and ToMax leave the switch and reach the Max field returned below.
      break;
  }
  return side.Max;
}

void TSequenceModel::SetText(TFieldId id, const std::string& typed) {
  const std::string text =
      id == TFieldId::FromMax || id == TFieldId::ToMax ? MaxFieldTyped(typed) : typed;
  std::string& field = TextRef(id);
  // Returning on an unchanged text stops handlers from rerunning each other without end when a
  // side writes a value that is already there.
  if (field == text) return;
  field = text;
  Changed();
  RunHandler(SideOf(id));
}

void TSequenceModel::SetDepth(TSide side, int depth) {
  depth = std::clamp(depth, kMinDepth, kMaxDepth);
  TSideFields& fields = Fields(side);
  if (fields.Depth == depth) return;
  fields.Depth = depth;
  Changed();
  RunHandler(side);
}

void TSequenceModel::FromChange() {
  SideChange(TSide::From);
}
void TSequenceModel::ToChange() {
  SideChange(TSide::To);
}

void TSequenceModel::OptionsChanged() {
  SideChange(TSide::From, false);
  SideChange(TSide::To, false);
}

void TSequenceModel::SideChange(TSide sideId, bool applyLinks) {
  const bool remote = sideId == TSide::From;
  // 1-4: clear the error flag and read the side's fields.
  InputError = 0;
  TSideSpec naming;
  naming.IsRemote = remote;
  naming.Separator = std::string(remote ? kRemoteSeparator : kLocalSeparator);
  int depth = Fields(sideId).Depth;
  std::string maxText = Fields(sideId).Max;
  // A maximum of 1 is handled as no maximum: no hierarchy and depth 0.
  if (maxText == "1") maxText = kUnlimited;

  // 5: every number field must hold an integer (or nothing).
  CheckFileInt();
  // InputError was cleared above, so a nonzero value here came from this check, which has already
  // shown its message.
  if (InputError != 0) return;

  // 6: without packing the To range is as long as the From range.
  if (!Options.NumPack && !FromFields.Start.empty() && !FromFields.End.empty() &&
      !ToFields.Start.empty()) {
    // Example: From 1..100 with To start 11 gives To end 11 - 1 + 100 = 110. Setting it reruns the
    // To handler only if the end changed.
    const int32_t toEnd = WrapAdd(WrapSub(StrToInt(ToFields.Start), StrToInt(FromFields.Start)),
                                  StrToInt(FromFields.End));
    SetText(TFieldId::ToEnd, IntToStr(toEnd));
  }

  // 7: the side's range, re-read after the cascades above.
  const TSideFields& side = Fields(sideId);
  // Empty fields passed the integer check and count as 0 here.
  const int32_t start = NumberOrZero(side.Start);
  const int32_t end = NumberOrZero(side.End);

  // 8: the maximum per folder decides whether the side has a hierarchy.
  int32_t maxPerFolder = 0;
  int minimumDepth = 0;
  if (maxText != kUnlimited && !maxText.empty()) {
    int32_t value = 0;
    try {
      value = StrToInt(maxText);
    } catch (const EConvertError&) {
      Report(MaxError());
      return;
    } catch (const std::exception&) {
      Report(-1, pellora::Text(TMessageId::UnexpectedError),
             pellora::Text(TMessageId::CaptionMaxUnexpected));
      return;
    }
    // A value of 1, 0 or a negative number leaves maxPerFolder at 0, so the side gets no folders.
    if (value >= 2) {
      maxPerFolder = value;
      minimumDepth = MinimumDepth(end, maxPerFolder);
    }
  }
  // The depth control is enabled only with a maximum of 2 or more. Changed is told only when that
  // state flips.
  if (Fields(sideId).DepthEnabled != (maxPerFolder >= 2)) {
    Fields(sideId).DepthEnabled = maxPerFolder >= 2;
    Changed();
  }
  if (maxPerFolder < 2) {
    depth = 0;
    // SetDepth reruns this side's handler only when the depth was not already 0.
    SetDepth(sideId, 0);
  }

  // 9: the depth never falls below what the end number needs.
  if (minimumDepth > depth) {
    depth = minimumDepth;
    SetDepth(sideId, depth);
  }

  // 10: the preview of the first and the last name.
  naming.BaseDir = Fields(sideId).Dir;
  naming.FilePattern = Fields(sideId).File;
  naming.MaxPerFolder = maxPerFolder;
  naming.Depth = depth;
  TSideFields& out = Fields(sideId);
  out.PreStart = MakeFullName(naming, start, Options.AutoSlash);
  out.PreEnd = MakeFullName(naming, end, Options.AutoSlash);
  // With packing, the To end is only a reference value, so its preview carries a suffix.
  if (!remote && Options.NumPack) out.PreEnd += pellora::Text(TMessageId::ReferenceValueSuffix);
  Changed();

  // Links run only from From to To. OptionsChanged turns them off, so the To fields of a job keep
  // their own values.
  if (!remote || !applyLinks) return;
  // 11-12: the links from the From side to the To side.
  if (Options.FileSync) SetText(TFieldId::ToFile, FromFields.File);
  if (Options.NumSync) {
    SetText(TFieldId::ToStart, FromFields.Start);
    SetText(TFieldId::ToEnd, FromFields.End);
  }
}

void TSequenceModel::EnableToFields() {
  ToFileOn = !Options.FileSync;
  ToStartOn = !Options.NumSync;
  // The To end is editable only with packing, because without it step 6 derives the end from the
  // From range.
  ToEndOn = !Options.NumSync && Options.NumPack;
  Changed();
}

void TSequenceModel::EnableToFieldsWithLinks() {
  if (Options.FileSync) SetText(TFieldId::ToFile, FromFields.File);
  if (Options.NumSync) {
    SetText(TFieldId::ToStart, FromFields.Start);
    SetText(TFieldId::ToEnd, FromFields.End);
  }
  EnableToFields();
}

void TSequenceModel::NormalizeNumberFields() {
  for (TFieldId id : kNumberFields) {
    // Uses SetText so that each filled field reruns its side's handler.
    if (Text(id).empty()) SetText(id, "0");
  }
}

void TSequenceModel::CheckFileInt() {
  for (TFieldId id : kNumberFields) {
    const std::string& text = Text(id);
    if (text.empty()) continue;
    try {
      StrToInt(text);
    } catch (const EConvertError&) {
      Report(NumberError());
      // Stops at the first bad field, so at most one message is shown.
      return;
    } catch (const std::exception&) {
      Report(-1, pellora::Text(TMessageId::UnexpectedError),
             pellora::Text(TMessageId::CaptionNumberUnexpected));
      return;
    }
  }
}

void TSequenceModel::CheckFileValue() {
  const std::string orderCaption = pellora::Text(TMessageId::CaptionOrderError);
  try {
    // The comparison is numeric, so "9" to "10" passes. The To side is checked only when the From
    // side passed.
    if (StrToInt(FromFields.Start) > StrToInt(FromFields.End)) {
      Report(1, pellora::Text(TMessageId::FromStartAboveEnd), orderCaption);
      return;
    }
    if (StrToInt(ToFields.Start) > StrToInt(ToFields.End)) {
      Report(1, pellora::Text(TMessageId::ToStartAboveEnd), orderCaption);
    }
  } catch (const EConvertError&) {
    // Only reachable when a caller skipped the integer check.
    Report(NumberError());
  }
}

std::optional<TFieldError> TSequenceModel::FieldError(TFieldId id, const std::string& text) {
  const bool number =
      std::find(kNumberFields.begin(), kNumberFields.end(), id) != kNumberFields.end();
  const bool maximum = id == TFieldId::FromMax || id == TFieldId::ToMax;
  // Text that parses as an integer is accepted in both number and maximum fields, and every other
  // field accepts any text.
  if (text.empty() || (!number && !maximum) || TryStrToInt(text)) return std::nullopt;
  if (number) return NumberError();
  // A maximum field also accepts either spelling of no maximum.
  if (IsUnlimited(text)) return std::nullopt;
  return MaxError();
}

void TSequenceModel::Report(int32_t error, const std::string& text, const std::string& caption) {
  // InputError is set before the message is shown, so the handler already sees the new value.
  InputError = error;
  if (OnMessage) OnMessage(text, caption);
}

void TSequenceModel::Report(const TFieldError& error) {
  Report(1, error.Text, error.Caption);
}

bool IsUnlimited(std::string_view text) {
  constexpr std::string_view kEnglish = "unlimited";
  return text == kUnlimited ||
         std::equal(text.begin(), text.end(), kEnglish.begin(), kEnglish.end(),
                    [](char typed, char letter) {
                      // Each typed byte is lowercased and compared with the English word, and the
                      // lengths must match too. "UNLIMITED" passes; "unlimited " does not.
                      return std::tolower(static_cast<unsigned char>(typed)) == letter;
                    });
}

std::string MaxFieldShown(const std::string& stored) {
  // Only the stored marker is mapped to the current language's word; MaxFieldTyped maps it back.
  return stored == kUnlimited ? Text(TMessageId::Unlimited) : stored;
}

std::string MaxFieldTyped(const std::string& typed) {
  return IsUnlimited(typed) ? std::string(kUnlimited) : typed;
}

}  // namespace pellora
