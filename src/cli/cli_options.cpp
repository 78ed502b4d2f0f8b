/*
 * Reads pellora-cli's arguments into a TCliOptions in one pass from left to right. Each argument
 * goes through an ordered chain of tests, and the first test that claims it wins. OptionValue and
 * ShortOrLongValue read an option's value and move the index past a separate value. The numeric
 * options that stand for settings are checked with OutOfRange and become "KEY=VALUE" lines in
 * Sets, in command-line order beside those of --set. Options that only an address job takes are
 * remembered, so Conflict can refuse them once the whole line is read. CliUsage returns the help
 * text.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cctype>

#include "core/net/url/url_text.h"
#include "core/platform/int_conversion.h"
#include "core/settings/settings_keys.h"

namespace pellora {

namespace {

// The value of a numeric option as the --set line of its key, or nullopt (with
// `error` naming the option as given) when it is no integer in the key's range.
std::optional<std::string> RangeChecked(const std::string& option, const std::string& value,
                                        const char* keyName, std::string& error) {
  // OutOfRange gives an empty text when the value is fine. In that case "-j8" becomes the line
  // "St_Connections=8", which is applied like a --set of the same text.
  error = OutOfRange(option, value, keyName);
  if (!error.empty()) return std::nullopt;
  return std::string(keyName) + "=" + value;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; nullopt when
// `args[i]` is not that option. Moves `i` past a separate value.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, size_t& i,
                                       const std::string& name, std::string& error) {
  const std::string& arg = args[i];
  // "--out=" yields an empty value rather than nullopt. Callers that need a value, such as --out
  // and --write-job, refuse the empty value themselves.
  if (arg.starts_with(name + "=")) return arg.substr(name.size() + 1);
  if (arg != name) return std::nullopt;
  // When the option is the last argument, this returns an empty value instead of nullopt. The
  // caller's branch is still taken, which is why each branch tests `error` before it uses the
  // value.
  if (i + 1 == args.size()) {
    error = name + " needs a value";
    return std::string();
  }
  // The next argument is taken whatever it looks like, so "--save-as -x" gives the pattern "-x"
  // and "-x" is not read as an option.
  return args[++i];
}

// As OptionValue, also for a short form "-jN" or "-j N".
std::optional<std::string> ShortOrLongValue(const std::vector<std::string>& args, size_t& i,
                                            const std::string& shortName,
                                            const std::string& longName, std::string& error) {
  const std::string& arg = args[i];
  // Handles the joined form: "-j8" gives "8". "-j=8" also lands here and gives "=8", which the
  // range check then refuses.
  if (arg.starts_with(shortName) && arg.size() > shortName.size() && !arg.starts_with("--")) {
    return arg.substr(shortName.size());
  }
  // The short name alone handles "-j 8" (and a bare final "-j", with `error` set). The long name
  // then takes "--connections 8" and "--connections=8".
  if (const auto value = OptionValue(args, i, shortName, error)) return value;
  return OptionValue(args, i, longName, error);
}

// The value of "--first N" and the like: any integer of the program's syntax;
// nullopt (with `error` set) for anything else.
std::optional<int32_t> WholeNumber(const std::string& option, const std::string& value,
                                   std::string& error) {
  const std::optional<int32_t> number = TryStrToInt(value);
  if (!number) error = option + " takes a whole number, not '" + value + "'";
  return number;
}

// Remembers the first option given that only a job made from an address takes.
void NoteAddressOption(const std::string& arg, std::string& addressOption) {
  // Only the first such option is kept, without any "=VALUE", so "--first=5" is reported as
  // "--first".
  if (addressOption.empty()) addressOption = arg.substr(0, arg.find('='));
}

// What the options given say against each other; empty when they agree.
std::string Conflict(const TCliOptions& options, const std::string& addressOption) {
  // The flags add up as integers and a non-empty WriteJob counts as 1, so "--list --preview" sums
  // to 2 and is refused.
  if (options.List + options.Preview + options.Keys + options.Probe + !options.WriteJob.empty() >
      1) {
    return "--list, --preview, --probe, --keys and --write-job exclude each other";
  }
  if (options.Json && (options.List || options.Preview || options.Keys || options.Probe ||
                       !options.WriteJob.empty())) {
    return "--json reports a run: it does not go with --list, --preview, --probe, --keys or "
           "--write-job";
  }
  // A job comes either from a file or from an address, so both together are refused.
  if (options.Address && !options.JobFile.empty()) {
    return "give a job file or an address, not both";
  }
  // Checked after the whole line is read, so "--first 5" may come before or after the address it
  // belongs to.
  if (!options.Address && !addressOption.empty()) {
    return addressOption + " is for a job made from an address (give one, or --url ADDRESS)";
  }
  return {};
}

}  // namespace

bool IsAddressArgument(const std::string& arg) {
  // Any scheme: one that cannot be fetched is refused as an address, not looked
  // for as a job file.
  const std::optional<std::string> scheme = UrlScheme(arg);
  // The three characters right after the scheme must be "://". So "C:/dir/job.pel" stays a job
  // file even if a one-letter scheme is found, because only ":/" follows it.
  return scheme && arg.compare(scheme->size(), 3, "://") == 0;
}

std::string OutOfRange(const std::string& given, const std::string& value, const char* keyName) {
  // keyName must name a key that FindSettingKey finds, because the result is used without a check.
  const TSettingKey& key = *FindSettingKey(keyName);
  const std::optional<int32_t> number = TryStrToInt(value);
  // Both bounds are inclusive. Text that is no integer at all gets the same message, which states
  // the key's range.
  if (number && *number >= key.Minimum && *number <= key.Maximum) return {};
  return given + " takes a whole number from " + std::to_string(key.Minimum) + " to " +
         std::to_string(key.Maximum) + ", not '" + value + "'";
}

std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                           std::string& error) {
  TCliOptions options;
  // Set by "--". From then on every argument is a job file path, even "-x" or one that looks like
  // an address.
  bool onlyFiles = false;
  std::string addressOption;  // the first option given that is for an address only
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A single character, "-" included, counts as positional, so "-" is taken as a job file name.
    const bool positional = onlyFiles || arg.size() < 2 || arg[0] != '-';
    // An argument that looks like an address is taken as one only before "--". After it, the same
    // text is a job file path.
    if (positional && !onlyFiles && IsAddressArgument(arg)) {
      if (options.Address) {
        error = "only one address may be given";
        return std::nullopt;
      }
      options.Address = arg;
    } else if (positional) {
      if (!options.JobFile.empty()) {
        error = "only one job file may be given";
        return std::nullopt;
      }
      options.JobFile = arg;
    } else if (const auto address = OptionValue(args, i, "--url", error)) {
      if (!error.empty()) return std::nullopt;
      if (options.Address) {
        error = "only one address may be given";
        return std::nullopt;
      }
      options.Address = *address;
    } else if (const auto first = OptionValue(args, i, "--first", error)) {
      // The assignment keeps WholeNumber's result, nullopt included, so a bad number both fails
      // this test and leaves `error` set.
      if (!error.empty() || !(options.First = WholeNumber("--first", *first, error))) {
        return std::nullopt;
      }
      // `arg` was bound to args[i] before OptionValue moved i, so it names the option ("--first"
      // or "--first=5") and not its separate value.
      NoteAddressOption(arg, addressOption);
    } else if (const auto last = OptionValue(args, i, "--last", error)) {
      if (!error.empty() || !(options.Last = WholeNumber("--last", *last, error))) {
        return std::nullopt;
      }
      NoteAddressOption(arg, addressOption);
    } else if (const auto vary = OptionValue(args, i, "--vary", error)) {
      if (!error.empty()) return std::nullopt;
      // At least 1 is required because ChoiceInUse subtracts one to get an index. A value past the
      // address's numbers is caught only when the job is applied.
      options.Vary = TryStrToInt(*vary);
      if (!options.Vary || *options.Vary < 1) {
        error = "--vary takes the place of a number in the address, 1 or more, not '" + *vary + "'";
        return std::nullopt;
      }
      NoteAddressOption(arg, addressOption);
    } else if (const auto out = OptionValue(args, i, "--out", error)) {
      if (!error.empty()) return std::nullopt;
      // Covers both "--out=" and an empty separate value such as "--out ''".
      if (out->empty()) {
        error = "--out needs a folder";
        return std::nullopt;
      }
      options.OutDir = *out;
      NoteAddressOption(arg, addressOption);
    } else if (const auto saveAs = OptionValue(args, i, "--save-as", error)) {
      if (!error.empty()) return std::nullopt;
      options.SaveAs = *saveAs;
      NoteAddressOption(arg, addressOption);
    } else if (const auto job = OptionValue(args, i, "--write-job", error)) {
      if (!error.empty()) return std::nullopt;
      if (job->empty()) {
        error = "--write-job needs a file name";
        return std::nullopt;
      }
      options.WriteJob = *job;
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (const auto set = OptionValue(args, i, "--set", error)) {
      if (!error.empty()) return std::nullopt;
      // Only the presence of "=" is checked here. The key and its value are not checked at this
      // point.
      if (set->find('=') == std::string::npos) {
        error = "--set needs KEY=VALUE, not '" + *set + "'";
        return std::nullopt;
      }
      options.Sets.push_back(*set);
    } else if (const auto count = ShortOrLongValue(args, i, "-j", "--connections", error)) {
      if (!error.empty()) return std::nullopt;
      // The option name in the error follows the form typed: "--connections" for the long form,
      // "-j" for the short one.
      const auto set = RangeChecked(arg.starts_with("--") ? "--connections" : "-j", *count,
                                    "St_Connections", error);
      if (!set) return std::nullopt;
      options.Sets.push_back(*set);
    } else if (const auto tries = OptionValue(args, i, "--retries", error)) {
      if (!error.empty()) return std::nullopt;
      const auto set = RangeChecked("--retries", *tries, "St_Retries", error);
      if (!set) return std::nullopt;
      options.Sets.push_back(*set);
    } else if (const auto file = OptionValue(args, i, "--password-file", error)) {
      if (!error.empty()) return std::nullopt;
      // Only the file's name is stored here; the file itself is not opened during parsing.
      options.PasswordFile = *file;
    } else if (arg == "-y" || arg == "--yes") {
      options.Yes = true;
    } else if (arg == "--list") {
      options.List = true;
    } else if (arg == "--preview") {
      options.Preview = true;
    } else if (arg == "--probe") {
      options.Probe = true;
    } else if (arg == "--keys") {
      options.Keys = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.Quiet = true;
    } else if (arg == "--json") {
      options.Json = true;
    } else if (arg == "-h" || arg == "--help") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
  }
  // Conflicts are judged only once every argument is read, so the order of the options on the line
  // never matters to them.
  error = Conflict(options, addressOption);
  if (!error.empty()) return std::nullopt;
  return options;
}

// A raw string literal: its backslashes and quotes, such as \? and 'Fr_FileName=...', reach the
// terminal exactly as written.
std::string CliUsage() {
  return R"usage(Usage: pellora-cli [OPTIONS] [JOB.pel]
       pellora-cli [OPTIONS] URL

Downloads a run of numbered files as the job describes: from the settings file
JOB.pel, or without one the job and options that Pellora keeps for this user.
The files are named exactly as the window names them for the same job.

Given the address of one file of a run instead (an argument starting with
http:// or https://, or any address after --url), the job is made from it:
the last number in its file name counts up (else the last in its query, as
in view.php?id=17); numbers in the host, the folders and the extension never
do. A number written with leading zeros (img017.jpg) keeps its width. The
options are those of a new job; the files keep their names. See Address.

Options:
  --set KEY=VALUE  override one setting; KEY is any settings-file key (see
                   --keys); may be repeated, applied in order after the job
                   is loaded. Each acts as that edit in the window: with the
                   links on (the default) a From start or end also becomes
                   the To start and end, a From file name the To file name;
                   give To_StartPoint after it to keep local numbers of your
                   own. Flags take true/false, 1/0, yes/no or on/off.
  -j N, --connections N
                   fetch up to N files at the same time (1 to 100, anything
                   else is refused; the same as --set St_Connections=N): an
                   https server that takes HTTP/2 gets them as N streams of
                   one connection; over HTTP/1.x each file has a connection
                   of its own, at most 16 of them at once.
                   --set St_Http2=false keeps to HTTP/1.x.
                   Files are still numbered, skipped and reported in order;
                   each connection is kept for its next file where the
                   server allows it.
                   More connections load the server more: ask before using
                   many on a server that is not yours.
  --retries N      try a file up to N more times after a connection error, a
                   time-out, a reply cut off, a 5xx or a 429 reply, waiting
                   1 s, 2 s, 4 s ... (at most 60 s) or as long as the server's
                   Retry-After asks (at most 5 minutes); 0 to 10 (anything
                   else is refused), the same as --set St_Retries=N
  --url ADDRESS    make the job from ADDRESS (also one without http://,
                   fetched as http); an argument starting with http:// or
                   https:// is one too, any other argument a job file
  --first N        the first number of the run (default: the address's own)
  --last N         the last number of the run (default: the first: one file)
  --vary K         count up the K-th number of the address (1 for its first
                   number in the file name or query); --preview lists them
  --out DIR        the To folder (default: the current folder)
  --save-as PATTERN
                   the local file-name pattern (To_FileName; default: the
                   file name without its query, so files keep their names;
                   a number of the query goes after the name: view-17.php)
  --write-job FILE write the job (of the address, or the job file with the
                   overrides) to FILE for the window to open, instead of
                   running it
  --password-file FILE
                   read the password for Basic authorization from the first
                   line of FILE (see Password below)
  -y, --yes        create a missing To base folder without asking (and
                   without printing the question)
  --list           print every remote URL and its local path (tab between
                   them), one pair a line; no network, no disk
  --preview        print the first and last name of each side; for an
                   address also the first and last address that each
                   --vary K would give
  --probe          find where the run really starts and ends instead of
                   downloading it: a few requests for the first byte of a
                   file (Range: bytes=0-0), doubling from the From start
                   until a number has no file, then halving the gap; gaps
                   shorter than St_StopAfterMissing (1 when 0) are no end.
                   Prints the first and last number found, the requests
                   made and the options that download that range
                   (--set Fr_StartPoint=N --set Fr_EndPoint=N, or --first
                   and --last for an address); nothing is stored. The
                   pause, rate limit, proxy, authorization, header texts,
                   cookies and retries apply as in a run. A server that
                   ignores ranges sends whole files (counted in the
                   report); one that answers every number with the same
                   page is recognised by asking, as a run does, for a
                   number no file of the run can have (img9999.jpg for
                   img???.jpg). Exit status 0 when the end was found,
                   1 when no file or no end was found (at most 300
                   requests), else as for a run (see Exit status)
  --keys           print every setting key with its value in effect and
                   what it means
  -q, --quiet      print errors only, no progress and no summary: the exit
                   status tells how the run ended
  --json           write what the run did as data: one JSON object a line on
                   standard output and nothing else there (see JSON below)
  -h, --help       show this text
  --version        show the version

During a run on a terminal one status line shows the progress; otherwise one
line per file is printed. The summary ends with the numbers of files stored,
skipped and missing. Ctrl-C stops after the current file; a second Ctrl-C, or
SIGTERM or SIGHUP, stops at once: what the file in progress received stays as a
hidden partial file beside it, for the next run to resume when the server named
its version, and is removed otherwise. Files already stored are never lost.

JSON: with --json, standard output gets one line per number of the run as
its step ends, then one line for the run; progress, retries, the summary and
questions go to standard error (none of them with --quiet, questions aside).
  {"type":"file","from":7,"to":7,"url":"http://example.com/img007.jpg",
   "path":"/home/me/photos/img007.jpg","result":"stored","status":200,
   "bytes":48213,"sha256":"9f86d0...","reason":null}
  {"type":"run","stored":6,"skipped":1,"missing":1,"exit":1,
   "elapsed":3.250,"stopped":false}
"result" is "stored", "skipped" (the local file existed), "missing" (the
server sent no file) or "failed" (the run ends there). "status" is the HTTP
status of the last reply, null when none came; "sha256" the SHA-256 of the
file stored (lower-case hex, null otherwise), taken as its bytes were
written; "reason" why a file is missing (null where the status says it all)
or why it failed. "exit" is the exit status, "elapsed" the seconds the run
took, "stopped" true when the user stopped it. Bytes of a URL or path that
are no UTF-8 are written as U+FFFD (--list prints them as they are). A run
that does not start (exit status 64, or 4 for a To folder that cannot be
made) writes no line: standard error says why.

Patterns: in Fr_FileName (and To_FileName) * is the whole number and each ? a
digit of the zero-padded number (img???.jpg: img007.jpg). A \ takes the next
character as it is: \? and \* stand for a ? and a * in the name, as in
--set 'Fr_FileName=drip\?duration=2&numbytes=*' (quoted for the shell).

Address: the From base is the address up to the last / before the file
name; the file name and query, with the number that counts up as ? digits
(leading zeros) or * and every other ?, * and \ escaped, become Fr_FileName;
a #fragment is left out. --first, --last and --vary are checked against the
address: a last number below the first, or with more digits than a number
written with leading zeros (f01.txt to 100), is refused. Every other option
(-j, --retries, --set ...) applies on top.

Password: the command line of every process can be read by every user of the
machine, so a password given with --set St_Password=... is not secret. Give it
in the environment variable PELLORA_PASSWORD (when set and not empty) or in a
file readable only by you with --password-file; either replaces the job's
password (the file wins over the variable, --set over both).

Language: messages are in Japanese when the locale (LC_ALL, LC_MESSAGES, LANG)
is Japanese, C or not set, in English for any other language; the user's
St_Language (0 the locale's, 1 Japanese, 2 English) overrides it, also as
--set St_Language=N for one run.

Cookies: what servers set is kept for the run and sent back only to their host
and path (Secure ones over https only). For a site that needs a login, give the
cookies a browser exported (tab-separated cookies file) with
--set St_CookieFile=FILE; it is read at the start of each run, never written.

Exit status:
  0   every file stored (or skipped as present)
  1   the run finished, but some files were missing on the server (only
      files it does not have: 404, 410 and other replies that are no file)
  2   stopped by the user (Ctrl-C, SIGTERM, SIGHUP, or "stop" when asked)
  3   network or TLS error: connection, time-out, a reply cut off, or a
      server certificate that failed verification
  4   local file error: a file could not be stored or a folder made, or the
      cookies file could not be read
  5   the run finished, but the server refused some files: authorization
      needed or refused (401, 407) or access forbidden (403)
  6   the run finished, but the server failed on some files after the
      retries (5xx, 429) or sent too many redirects
  64  bad input or usage: an unknown option or key, a value out of range, a
      job file that cannot be read or is no settings file, an address
      without a number to count up or with numbers it cannot give, a From
      address with a scheme other than http or https (one without a scheme
      is fetched as http) or with a user and password in it (they go in
      St_UserID and St_Password, with St_RequireAuth=true), a user ID with
      a colon, a line break or NUL in a URL or a header text

Examples:
  pellora-cli photos.pel
  pellora-cli --set Fr_StartPoint=101 --set Fr_EndPoint=200 photos.pel
  PELLORA_PASSWORD="$(cat ~/.secret)" pellora-cli photos.pel
  pellora-cli --list photos.pel | head
  pellora-cli --json photos.pel > run.jsonl
  pellora-cli --probe photos.pel
  pellora-cli --probe https://example.com/gallery/img001.jpg
  pellora-cli https://example.com/gallery/img001.jpg --last 120 --out photos
  pellora-cli 'https://example.com/view.php?id=17' --last 40 --write-job view.pel
)usage";
}

}  // namespace pellora
