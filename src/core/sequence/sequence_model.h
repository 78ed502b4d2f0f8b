#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/sequence/sequence_options.h"

namespace pellora {

// The text fields of a job, five per side; the depth of a side is an integer.
enum class TFieldId {
  FromDir,
  FromFile,
  FromStart,
  FromEnd,
  FromMax,
  ToDir,
  ToFile,
  ToStart,
  ToEnd,
  ToMax
};

enum class TSide { From, To };

// A maximum of no folders, as job files and the per-user store keep it whatever the
// language; "Unlimited" typed in any case means the same.
inline constexpr char kUnlimited[] = "無制限";
inline constexpr char kDefaultFromDir[] = "http://www.varnel.jp/";

// Whether a maximum's text means no folders: "無制限", or "Unlimited" in any case.
bool IsUnlimited(std::string_view text);
// A maximum as a front-end shows it: "無制限" in the current language's word
// ("Unlimited" in English), any other text as it is.
std::string MaxFieldShown(const std::string& stored);
// A maximum as typed, as it is stored: "無制限" for either word, any other text as it is.
std::string MaxFieldTyped(const std::string& typed);

// What the rules say about a field's text that they refuse, in the current language.
struct TFieldError {
  std::string Text;
  std::string Caption;
};

// What one tab page of the main window holds, and the preview of that side.
struct TSideFields {
  std::string Dir;
  std::string File = "*.html";
  std::string Start = "1";
  std::string End = "100";
  std::string Max = kUnlimited;
  int Depth = 0;
  bool DepthEnabled = false;
  std::string PreStart;  // first name of the side, empty until the first preview
  std::string PreEnd;    // last name of the side
};

// The twelve From/To fields with their enabled states and previews, and the rules
// that tie them together. Front-ends mirror this model into their widgets and call
// SetText / SetDepth for every edit; a change made here by program code runs the
// handler of the changed field's side exactly as an edit does, but only when the
// value really changes.
class TSequenceModel {
 public:
  // Shows a modal message (one OK button, no icon) and returns when it was dismissed.
  using TMessageFn = std::function<void(const std::string& text, const std::string& caption)>;
  // Told after every change of a field, an enabled state or a preview.
  using TChangedFn = std::function<void()>;

  explicit TSequenceModel(TSequenceOptions options = {});

  void SetMessageHandler(TMessageFn fn) { OnMessage = std::move(fn); }
  void SetChangedHandler(TChangedFn fn) { OnChanged = std::move(fn); }

  // The options take effect at the next rule that reads them; callers that change
  // them run OptionsChanged or EnableToFieldsWithLinks as the change asks.
  void SetOptions(const TSequenceOptions& options) { Options = options; }

  const TSideFields& From() const { return FromFields; }
  const TSideFields& To() const { return ToFields; }
  const std::string& Text(TFieldId id) const;
  int Depth(TSide side) const { return Fields(side).Depth; }
  bool ToFileEnabled() const { return ToFileOn; }
  bool ToStartEnabled() const { return ToStartOn; }
  bool ToEndEnabled() const { return ToEndOn; }
  int32_t InputError = 0;  // 0 none, 1 input error reported, -1 unexpected error reported

  // Sets a field; runs its side's handler when the text changed. A maximum is
  // stored as MaxFieldTyped gives it.
  void SetText(TFieldId id, const std::string& typed);
  // Sets a depth, brought into 0..127; runs its side's handler when it changed.
  void SetDepth(TSide side, int depth);

  // Recompute one side's preview and apply the From-to-To links.
  void FromChange();
  void ToChange();

  // Both sides evaluated again after an option changed (their previews, depths and
  // the derived To end), as FromChange and ToChange do but without copying the
  // linked fields: To fields that a job gave values of their own keep them.
  void OptionsChanged();

  // Enabled states of the To file and number fields from the link options.
  void EnableToFields();
  // One copy of the linked texts, then EnableToFields, as when the options are
  // confirmed.
  void EnableToFieldsWithLinks();

  // Empty number fields become "0" (before a run).
  void NormalizeNumberFields();
  // Every non-empty number field must be an integer; reports the first that is not.
  void CheckFileInt();
  // Each side's start must not exceed its end; reports the first side that fails.
  void CheckFileValue();

  // The message the side handlers give for `text` in the field `id`, without
  // reporting it; nullopt when they accept it. A number field takes an integer or
  // nothing, a maximum "無制限" (or "Unlimited"), nothing or an integer; other fields
  // take any text.
  static std::optional<TFieldError> FieldError(TFieldId id, const std::string& text);

 private:
  TSideFields& Fields(TSide side) { return side == TSide::From ? FromFields : ToFields; }
  const TSideFields& Fields(TSide side) const {
    return side == TSide::From ? FromFields : ToFields;
  }
  std::string& TextRef(TFieldId id);
  void SideChange(TSide side, bool applyLinks = true);
  void RunHandler(TSide side) { side == TSide::From ? FromChange() : ToChange(); }
  void Report(int32_t error, const std::string& text, const std::string& caption);
  void Report(const TFieldError& error);
  void Changed() {
    if (OnChanged) OnChanged();
  }

  TSequenceOptions Options;
  TSideFields FromFields;
  TSideFields ToFields;
  bool ToFileOn = false;
  bool ToStartOn = false;
  bool ToEndOn = false;
  TMessageFn OnMessage;
  TChangedFn OnChanged;
};

}  // namespace pellora
