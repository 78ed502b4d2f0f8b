// pellora-cli: runs a Pellora download job without a display.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/address_input.h"
#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "cli/probe_command.h"
#include "cli/stop_signals.h"
#include "cli/terminal_host.h"
#include "core/download/request_input.h"
#include "core/download/run_names.h"
#include "core/download/run_start.h"
#include "core/download/thread_operation.h"
#include "core/platform/file_system.h"
#include "core/platform/int_conversion.h"
#include "core/platform/store_location.h"
#include "core/platform/terminal_text.h"
#include "core/platform/unique_fd.h"
#include "core/platform/version_info.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/ini_store.h"
#include "core/settings/settings_file.h"
#include "core/settings/settings_keys.h"
#include "core/settings/user_store_settings.h"
#include "core/text/language.h"
#include "core/text/message_catalog.h"

namespace pellora {
namespace {

constexpr char kPasswordVariable[] = "PELLORA_PASSWORD";
constexpr size_t kMaxPasswordFileSize = 64 * 1024;

// The program's message boxes become "[caption] text" on the error stream.
void PrintMessage(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "[%s] %s\n", TerminalText(caption).c_str(), TerminalText(text).c_str());
}

// A closed output and a file-size limit make writes fail with a reason the run
// reports, instead of ending the program in the middle of a file.
void IgnoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool AskYesNo(const std::string& text, const std::string& caption, bool yes) {
  // Answered on the command line: nothing to ask, nothing to print.
  if (yes) return true;
  PrintMessage(text, caption);
  if (!::isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "(not on a terminal: use --yes to create it)\n");
    return false;
  }
  std::fprintf(stderr, "[y/N] ");
  std::fflush(stderr);
  std::string answer;
  return std::getline(std::cin, answer) && (answer == "y" || answer == "Y" || answer == "yes");
}

// The words a flag takes on the command line, in any case.
std::optional<bool> ParseFlagWord(std::string word) {
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* yes : {"true", "1", "yes", "on"}) {
    if (word == yes) return true;
  }
  for (const char* no : {"false", "0", "no", "off"}) {
    if (word == no) return false;
  }
  return std::nullopt;
}

// One --set override, applied as the edit of that field or option would be;
// false (after saying why) when it cannot be.
bool ApplyOverride(const std::string& set, TSettings& settings, TSequenceModel& model) {
  const TSettingsLine line = *SplitSettingsLine(set);
  const std::string name(line.Key);
  std::string value(line.Value);
  const TSettingKey* key = FindSettingKey(name);
  if (!key) {
    std::fprintf(stderr, "pellora-cli: unknown setting '%s' (see --keys)\n", name.c_str());
    return false;
  }
  if (key->Kind() == TSettingKind::Flag) {
    const std::optional<bool> flag = ParseFlagWord(value);
    if (!flag) {
      std::fprintf(stderr,
                   "pellora-cli: %s takes true or false (or 1/0, yes/no, on/off), not '%s'\n",
                   name.c_str(), value.c_str());
      return false;
    }
    value = *flag ? "true" : "false";
  }
  // An integer out of its key's range (an option's, a depth) is refused, as -j is;
  // a field's number (a start or end) is checked with the job.
  if (key->Kind() == TSettingKind::Integer && key->HasRange() && TryStrToInt(value).has_value()) {
    const std::string error = OutOfRange(name, value, key->Name);
    if (!error.empty()) {
      std::fprintf(stderr, "pellora-cli: %s\n", error.c_str());
      return false;
    }
  }
  const TSettings before = settings;
  try {
    ApplySettingValue(*key, value, settings, model);
  } catch (const EConvertError&) {
    std::fprintf(stderr, "pellora-cli: %s needs an integer value, not '%s'\n", name.c_str(),
                 value.c_str());
    return false;
  }
  // A link option takes effect as when the options dialog confirms it: the linked
  // To fields follow the From side from then on.
  if (settings.FileSync != before.FileSync || settings.NumSync != before.NumSync ||
      settings.NumPack != before.NumPack) {
    model.EnableToFieldsWithLinks();
    model.FromChange();
    model.ToChange();
  } else if (settings != before) {
    // Any other option the names depend on (the slash after the From base) shows
    // in the previews as it does after the options dialog.
    model.OptionsChanged();
  }
  return true;
}

// The first line of a password file. Any readable file will do, also a pipe
// ("--password-file <(...)").
std::optional<std::string> ReadPasswordFile(const std::string& path) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  int error = fd.Get() < 0 ? errno : 0;
  std::string content;
  char buffer[4096];
  while (error == 0 && content.size() <= kMaxPasswordFileSize) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  if (error != 0) {
    std::fprintf(stderr, "pellora-cli: cannot read the password file %s: %s\n", path.c_str(),
                 DescribeFileError(error).c_str());
    return std::nullopt;
  }
  return content.substr(0, content.find_first_of("\r\n"));
}

// The password from the places that other users cannot read.
bool ApplySecretPassword(const TCliOptions& options, TSettings& settings) {
  const char* variable = std::getenv(kPasswordVariable);
  if (variable && *variable) settings.Password = variable;
  if (options.PasswordFile.empty()) return true;
  const std::optional<std::string> password = ReadPasswordFile(options.PasswordFile);
  if (password) settings.Password = *password;
  return password.has_value();
}

// Loads the job as the window holds it, or makes it from the address, then the
// password and the overrides; false (after saying why) on input that cannot be
// loaded.
bool LoadJob(const TCliOptions& options, const TAddressSplit* address, TSettings& settings,
             TSequenceModel& model) {
  if (address) {
    // As a new job in the window, then the address's fields as a job file's lines.
    model.EnableToFields();
    model.FromChange();
    model.ToChange();
    if (!ApplyCommandLineAddress(options, *address, settings, model)) return false;
  } else if (options.JobFile.empty()) {
    // As the window starts: the stored job, then both sides evaluated once.
    LoadRegistrySettings(TIniStoreReader::FromFile(PerUserStorePath()), settings, model);
    model.EnableToFields();
    model.FromChange();
    model.ToChange();
  } else {
    // As the window opens a job file: its start-up evaluation first, then the
    // file's lines in order and nothing else, so that the To fields keep what the
    // file gives them.
    model.EnableToFields();
    model.FromChange();
    model.ToChange();
    try {
      LoadSettingsFile(options.JobFile, settings, model);
    } catch (const EFileError& error) {
      PrintMessage(DescribeSettingsFileReadError(error), Text(TMessageId::CaptionSettingsFile));
      return false;
    } catch (const ESettingsValueError& error) {
      PrintMessage(DescribeSettingsValueError(options.JobFile, error),
                   Text(TMessageId::CaptionIntegerError));
      return false;
    }
  }
  if (!ApplySecretPassword(options, settings)) return false;
  for (const std::string& set : options.Sets) {
    if (!ApplyOverride(set, settings, model)) return false;
  }
  return true;
}

// One message for each field whose text the rules refuse; false if there was one.
bool CheckFields(const TSequenceModel& model) {
  bool ok = true;
  for (const TSettingKey& key : SettingKeys()) {
    const TFieldId* field = std::get_if<TFieldId>(&key.Target);
    if (!field) continue;
    const std::string& text = model.Text(*field);
    if (const std::optional<TFieldError> error = TSequenceModel::FieldError(*field, text)) {
      PrintMessage(std::string(key.Name) + " = " + text + "\n" + error->Text, error->Caption);
      ok = false;
    }
  }
  return ok;
}

// A text as a line of a message: line breaks and NUL bytes shown as escapes.
std::string Visible(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

// One message for each setting that no request of the run may carry; false if
// there was one. Nothing has been asked of a server yet.
bool CheckRequestInput(const TSettings& settings, const TSequenceModel& model) {
  const std::vector<TRequestInputError> errors = RequestInputErrors(settings, model, true);
  for (const TRequestInputError& error : errors) {
    const TSettingKey& key = *FindSettingKey(error.Key);
    const std::string value = error.Key == "St_Password" ? "(hidden)"
                              : !error.ShownValue.empty()
                                  ? Visible(error.ShownValue)
                                  : Visible(SettingValue(key, settings, model));
    PrintMessage(error.Key + " = " + value + "\n" + error.Text, error.Caption);
  }
  return errors.empty();
}

void PrintPreview(const TSequenceModel& model) {
  std::fputs(Text(TMessageId::CliPreview, {model.From().PreStart, model.From().PreEnd,
                                           model.To().PreStart, model.To().PreEnd})
                 .c_str(),
             stdout);
}

// What a key means; a maximum's line names its word for no folders in the language.
std::string KeyMeaning(const TSettingKey& key) {
  const TFieldId* field = std::get_if<TFieldId>(&key.Target);
  if (field && *field == TFieldId::FromMax) return Text(TMessageId::CliFromMaxMeaning);
  if (field && *field == TFieldId::ToMax) return Text(TMessageId::CliToMaxMeaning);
  return key.Meaning;
}

void PrintKeys(const TSettings& settings, const TSequenceModel& model) {
  for (const TSettingKey& key : SettingKeys()) {
    std::string value = SettingValue(key, settings, model);
    // Output ends up in logs and terminals that others see.
    const auto* text = std::get_if<std::string TSettings::*>(&key.Target);
    if (text && *text == &TSettings::Password) value = settings.Password.empty() ? "" : "(hidden)";
    const TFieldId* field = std::get_if<TFieldId>(&key.Target);
    if (field && (*field == TFieldId::FromMax || *field == TFieldId::ToMax)) {
      value = MaxFieldShown(value);  // --set takes either word
    }
    std::printf("%s = %s\n    %s\n", key.Name, value.c_str(), KeyMeaning(key).c_str());
  }
}

// The number fields as a run takes them: empty ones as 0, each an integer and
// no start above its end; false after the first message when they are not.
bool CheckNumbers(TSequenceModel& model) {
  model.InputError = 0;
  model.NormalizeNumberFields();
  model.CheckFileInt();
  if (model.InputError == 0) model.CheckFileValue();
  return model.InputError == 0;
}

// Every URL and local path of the run, as if no file were missing.
int PrintList(TSequenceModel& model, const TSettings& settings) {
  if (!CheckNumbers(model)) return kExitUsage;
  const TRunFields fields = RunFieldsOf(model);
  const TRunNames names = TRunNames::FromFields(fields, settings.AutoSlash);
  const int32_t fromStart = StrToInt(fields.FromStart);
  const int32_t fromEnd = StrToInt(fields.FromEnd);
  int32_t toNumber = StrToInt(fields.ToStart);
  for (int64_t number = fromStart; number <= fromEnd; ++number) {
    const TStepNames step = names.Names(static_cast<int32_t>(number), toNumber);
    // A reader that has gone (`| head`) ends the list.
    if (std::printf("%s\t%s\n", RequestUrl(step.Url).c_str(), step.LocalPath.c_str()) < 0) break;
    toNumber = WrapAdd(toNumber, 1);
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitStored : kExitFile;
}

// The job as a job file that the window opens, instead of running it.
int WriteJob(const std::string& path, TSequenceModel& model, const TSettings& settings) {
  if (!CheckNumbers(model)) return kExitUsage;
  try {
    SaveSettingsFile(path, settings, model);
  } catch (const EFileError& error) {
    PrintMessage(DescribeSettingsFileWriteError(error), Text(TMessageId::CaptionSettingsFile));
    return kExitFile;
  }
  return kExitStored;
}

int ExitStatusOf(const TThread_Operation& engine) {
  switch (engine.EndReason) {
    case TRunEnd::Finished:
      // A refusal says more than a server failure, which says more than a gap.
      if (engine.Missing.Any(TMissingKind::NeedsAuthorization) ||
          engine.Missing.Any(TMissingKind::Forbidden)) {
        return kExitRefused;
      }
      if (engine.Missing.Any(TMissingKind::ServerFailed) ||
          engine.Missing.Any(TMissingKind::TooManyRedirects)) {
        return kExitServerFailed;
      }
      return engine.MissingCount > 0 ? kExitMissing : kExitStored;
    case TRunEnd::StoppedByUser:
      return kExitStopped;
    case TRunEnd::ConnectionError:
      return kExitNetwork;
    case TRunEnd::FileError:
      return kExitFile;
    case TRunEnd::UnknownError:
      break;
  }
  return kExitUsage;  // in practice a From address the client cannot use
}

int Run(const TCliOptions& options, TSettings& settings, TSequenceModel& model) {
  bool creatingFolder = false;
  const TStartDialogs dialogs{PrintMessage,
                              [&](const std::string& text, const std::string& caption) {
                                creatingFolder = AskYesNo(text, caption, options.Yes);
                                return creatingFolder;
                              }};
  // Once the folder was to be created, only its creation can have failed.
  if (!PrepareRunStart(model, settings, dialogs)) return creatingFolder ? kExitFile : kExitUsage;

  TTerminalHost::TMode mode;
  mode.Quiet = options.Quiet;
  mode.CanAsk = ::isatty(STDIN_FILENO) != 0;
  mode.Json = options.Json;
  FILE* const screen = TTerminalHost::ScreenOf(mode);
  mode.StatusLine = ::isatty(::fileno(screen)) != 0;
  TTerminalHost host(model, mode);
  TRunSetup setup = MakeRunSetup(settings);
  setup.DigestFiles = options.Json;  // only the JSON lines show digests
  TThread_Operation engine(host, std::move(setup));
  host.Attach(engine);
  const auto started = std::chrono::steady_clock::now();
  {
    const TStopSignalWatch stops([&host] { host.CheckInterrupts(); });
    engine.Execute();
  }
  const int status = ExitStatusOf(engine);

  // The status line does not show missing files: the counts close the run.
  if (!options.Quiet) {
    std::fprintf(screen, "stored %d, skipped %d, missing %d\n", engine.DownloadCount,
                 engine.SkippedCount, engine.MissingCount);
    std::fflush(screen);
  }
  if (options.Json) {
    const TRunReport report{engine.DownloadCount,
                            engine.SkippedCount,
                            engine.MissingCount,
                            status,
                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started),
                            engine.EndReason == TRunEnd::StoppedByUser};
    std::fputs(RunJsonLine(report).c_str(), stdout);
    std::fflush(stdout);
  }
  return status;
}

// The language as the window decides it: the user's choice in the per-user store, or
// the last --set St_Language of the command line, then the locale where the choice
// leaves it open. A --set value the key does not take is left to ApplyOverride to refuse.
TLanguage CliLanguage(const TCliOptions& options) {
  int32_t choice = StoredLanguageChoice(TIniStoreReader::FromFile(PerUserStorePath()));
  const TSettingKey& key = *FindSettingKey("St_Language");
  for (const std::string& set : options.Sets) {
    const std::optional<TSettingsLine> line = SplitSettingsLine(set);
    if (!line || line->Key != key.Name) continue;
    const std::optional<int32_t> value = TryStrToInt(line->Value);
    if (value && *value >= key.Minimum && *value <= key.Maximum) choice = *value;
  }
  return DecideLanguage(choice, MessagesLocaleFromEnvironment());
}

int Main(int argc, char** argv) {
  IgnoreWriteSignals();
  std::string error;
  const std::optional<TCliOptions> options =
      ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "pellora-cli: %s\nTry 'pellora-cli --help'.\n", error.c_str());
    return kExitUsage;
  }
  // Before anything in words is printed; what came before is English in both.
  SetCurrentLanguage(CliLanguage(*options));
  if (options->Help) {
    std::fputs(CliUsage().c_str(), stdout);
    return kExitStored;
  }
  if (options->Version) {
    std::printf("pellora-cli %s\n", ProductVersion().c_str());
    return kExitStored;
  }

  std::optional<TAddressSplit> address;
  if (options->Address) {
    address = SplitCommandLineAddress(*options->Address);
    if (!address) return kExitUsage;
  }
  TSettings settings;
  TSequenceModel model(settings.SequenceOptions());
  // The rules would report a bad field at every edit while the job loads; each
  // is reported once, by CheckFields.
  if (!LoadJob(*options, address ? &*address : nullptr, settings, model)) return kExitUsage;
  if (options->Keys) {
    PrintKeys(settings, model);
    return kExitStored;
  }
  if (!CheckFields(model)) return kExitUsage;
  model.SetMessageHandler(PrintMessage);
  if (options->Preview) {
    PrintPreview(model);
    if (address) std::fputs(DescribeAddressChoices(*options, *address).c_str(), stdout);
    return kExitStored;
  }
  if (!CheckRequestInput(settings, model)) return kExitUsage;
  if (options->List) return PrintList(model, settings);
  if (options->Probe) {
    // Only the start counts: the end is what the probe finds.
    model.InputError = 0;
    model.NormalizeNumberFields();
    model.CheckFileInt();
    if (model.InputError != 0) return kExitUsage;
    return RunProbeCommand(settings, model, address.has_value(), options->Quiet);
  }
  if (!options->WriteJob.empty()) return WriteJob(options->WriteJob, model, settings);
  return Run(*options, settings, model);
}

}  // namespace
}  // namespace pellora

int main(int argc, char** argv) {
  return pellora::Main(argc, argv);
}
