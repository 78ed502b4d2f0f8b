/*
 * Tests how a job is written to and read from a job file: the text built from a TSettings record
 * and a TSequenceModel, how single "key = value" lines are applied, and loading and saving real
 * files in a temporary folder, including the choice between CP932 and UTF-8, refused files and
 * what a typed name opens. The fixture holds one record and a model built from its sequence
 * options. Tests that read or write the model's fields call StartUp after setting any options, so
 * the model is handed the record's current options before its fields are prepared.
 */
#include "core/settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "core/platform/file_system.h"
#include "core/sequence/mapping.h"
#include "core/settings/settings_keys.h"
#include "settings/setting_samples.h"
#include "temp_dir.h"

namespace pellora {
namespace {

class SettingsFileTest : public ::testing::Test {
 protected:
  // The model was built from the record as it stood at construction, so SetOptions passes in any
  // options a test set since; the To fields are then enabled and both sides' change steps run, as
  // for a new job.
  void StartUp() {
    Model.SetOptions(Settings.SequenceOptions());
    Model.EnableToFields();
    Model.FromChange();
    Model.ToChange();
  }
  void Apply(const std::string& line) { ApplySettingsLine(line, Settings, Model); }

  TSettings Settings;
  TSequenceModel Model{Settings.SequenceOptions()};
  // Each test gets its own folder; File gives a path inside it, and the tests count its entries.
  TTempDir Dir;
};

TEST_F(SettingsFileTest, WritesEveryLineInOrder) {
  // With saving off, the password is written as empty. A TimeOut of -1 is written as it stands:
  // the writer does not bring it into range.
  Settings.PasswordSaving = false;
  Settings.Password = "secret";
  Settings.TimeOut = -1;
  StartUp();
  const std::vector<std::string> lines = SplitLines(MakeSettingsFileText(Settings, Model));
  std::vector<TSettingKey> keys;
  for (const TSettingKey& key : SettingKeys()) {
    if (key.InJobFiles) keys.push_back(key);
  }
  ASSERT_EQ(lines.size(), 2 + keys.size());
  EXPECT_LT(keys.size(), SettingKeys().size());  // the language stays the user's
  EXPECT_EQ(lines[0], "//Pellora1 Settings//");
  EXPECT_EQ(lines[1], "SetType = SN");
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(lines[2 + i],
              std::string(keys[i].Name) + " = " + SettingValue(keys[i], Settings, Model));
  }
  // The options a job file has always held come first, in their order of old; the
  // twelve job fields come last.
  EXPECT_EQ(lines[2], "St_SyncFileName = true");
  EXPECT_EQ(lines[8], "St_SaveErrMsg = false");
  EXPECT_EQ(lines[9], "St_TimeOut = -1");
  EXPECT_EQ(lines[16], "St_Password = ");
  EXPECT_EQ(lines[17], "St_HeaderAgent = Pellora");
  EXPECT_EQ(lines[19], "St_HeaderMailAddr = ");
  EXPECT_EQ(lines[20], "St_TrustedCaFile = ");
  EXPECT_EQ(lines[21], "St_CookieFile = ");
  EXPECT_EQ(lines[22], "St_Connections = 1");
  EXPECT_EQ(lines[25], "St_RequestInterval = 0");
  EXPECT_EQ(lines[26], "St_KeepAlive = false");
  // The twelve job fields are the last twelve lines, so this index is Fr_BaseDir; the From side's
  // Max is four lines later and its Depth five.
  const size_t fields = lines.size() - 12;
  EXPECT_EQ(lines[fields], "Fr_BaseDir = " + std::string(kDefaultFromDir));
  EXPECT_EQ(lines[fields + 4], "Fr_Max = 無制限");
  EXPECT_EQ(lines[fields + 5], "Fr_Depth = 0");
  EXPECT_EQ(lines.back(), "To_Depth = 0");
  const std::string text = MakeSettingsFileText(Settings, Model);
  // The last line also ends in CR LF.
  EXPECT_TRUE(text.ends_with("To_Depth = 0\r\n"));
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);  // every line ends in CR LF
}

TEST_F(SettingsFileTest, AppliesLinesByTheirKeys) {
  StartUp();
  struct Case {
    const char* line;
    std::function<bool(const TSettings&, const TSequenceModel&)> holds;
  } cases[] = {
      {"St_TimeOut=5000", [](auto& s, auto&) { return s.TimeOut == 5000; }},
      {"  St_ProxyPort\t=  -3 ", [](auto& s, auto&) { return s.ProxyPort == 0; }},
      {"Fr_FileName = a=b.html", [](auto&, auto& m) { return m.From().File == "a=b.html"; }},
      {"St_UseProxy = TRUE", [](auto& s, auto&) { return !s.UseProxyServer; }},
      {"St_UseProxy = true", [](auto& s, auto&) { return s.UseProxyServer; }},
      {"St_UseProxy = ", [](auto& s, auto&) { return s.UseProxyServer; }},
      {"st_useproxy = false", [](auto& s, auto&) { return s.UseProxyServer; }},
      {"St_UseProxy = false", [](auto& s, auto&) { return !s.UseProxyServer; }},
      {"St_HeaderAgent =", [](auto& s, auto&) { return s.Agent.empty(); }},
      {"SetType = XY", [](auto& s, auto&) { return s.TimeOut == 5000 && s.Agent.empty(); }},
      {"no equals sign", [](auto& s, auto&) { return s.Agent.empty(); }},
      {"Fr_Max = 100", [](auto&, auto& m) { return m.From().Max == "100"; }},
      {"Fr_Depth = 1000", [](auto&, auto& m) { return m.Depth(TSide::From) == 127; }},
      {"Fr_Depth = -4",
       [](auto&, auto& m) { return m.Depth(TSide::From) == 1; }},  // the minimum for 100
      {"Fr_EndPoint = 250", [](auto&, auto& m) { return m.To().End == "250"; }},  // linked
      {"St_Language = 2", [](auto& s, auto&) { return s.Language == 0; }},  // the user's own
  };
  // The cases run in order on the same record and model, so a later check also proves what an
  // earlier line left alone. Keys match only in their exact case. A flag changes only for "true"
  // or "false", so "TRUE" and an empty value leave it as it was. Blanks and tabs around the key
  // and the value are dropped, and the value starts after the first "=". Integers are pulled into
  // range (ProxyPort -3 gives 0; Depth 1000 gives 127 and -4 gives 1 with Max 100). SetType, a
  // line without "=" and St_Language change nothing.
  for (const Case& c : cases) {
    Apply(c.line);
    EXPECT_TRUE(c.holds(Settings, Model)) << "after line: '" << c.line << "'";
  }
}

TEST_F(SettingsFileTest, PackAndErrorMessageMayBothBeOn) {
  // No StartUp: only option flags are read, and setting one of these flags does not turn the other
  // off.
  Apply("St_NumberPack = true");
  Apply("St_SaveErrMsg = true");
  EXPECT_TRUE(Settings.NumPack);
  EXPECT_TRUE(Settings.SaveErrorMessage);
}

TEST_F(SettingsFileTest, LoadStopsAtABadIntegerAndLastDuplicateWins) {
  StartUp();
  Dir.Write("job.pel",
            "St_TimeOut = 1\nSt_TimeOut = 2\r\nSt_ProxyPort = 81\rSt_HeaderAgent = A\r\n"
            "St_ProxyPort = \r\nSt_HeaderReferer = never\r\n");
  try {
    LoadSettingsFile(Dir.File("job.pel"), Settings, Model);
    FAIL() << "an empty integer must stop the load";
  } catch (const ESettingsValueError& e) {
    EXPECT_EQ(e.Line, 5u);
    EXPECT_EQ(e.Key, "St_ProxyPort");
    EXPECT_EQ(e.Value, "");
  }
  // The lines before the bad one stay applied, and the later TimeOut wins. The Referer line after
  // it is never reached.
  EXPECT_EQ(Settings.TimeOut, 2);
  EXPECT_EQ(Settings.ProxyPort, 81);
  EXPECT_EQ(Settings.Agent, "A");
  EXPECT_EQ(Settings.Referer, "");
}

TEST_F(SettingsFileTest, RoundTripRestoresEverything) {
  StartUp();
  // Only the keys a job file carries get samples; the others keep their defaults in both records,
  // so the whole-record comparison below holds for them too.
  for (const TSettingKey& key : SettingKeys()) {
    if (key.InJobFiles) ApplySettingValue(key, SampleValue(key), Settings, Model);
  }
  // Blanks around the To folder are typed in to check that loading trims them.
  Model.SetText(TFieldId::ToDir, "  /tmp/保存  ");
  const TSettings saved = Settings;
  const TSideFields from = Model.From();
  const TSideFields to = Model.To();
  SaveSettingsFile(Dir.File("job.pel"), Settings, Model);

  TSettings other;
  TSequenceModel otherModel(other.SequenceOptions());
  LoadSettingsFile(Dir.File("job.pel"), other, otherModel);
  EXPECT_EQ(other, saved);
  for (auto [a, b] : {std::pair{&from, &otherModel.From()}, std::pair{&to, &otherModel.To()}}) {
    EXPECT_EQ(a->File, b->File);
    EXPECT_EQ(a->Start, b->Start);
    EXPECT_EQ(a->End, b->End);
    EXPECT_EQ(a->Max, b->Max);
    EXPECT_EQ(a->Depth, b->Depth);
  }
  EXPECT_EQ(otherModel.From().Dir, from.Dir);
  EXPECT_EQ(otherModel.To().Dir, "/tmp/保存");  // blanks at either end are trimmed
  for (const TSettingKey& key : SettingKeys()) {
    if (key.InJobFiles) {
      EXPECT_EQ(SettingValue(key, other, otherModel), SampleValue(key)) << key.Name;
    }
  }

  // A file saved with saving off carries an empty password, and loading it replaces the password
  // the earlier load gave.
  Settings.PasswordSaving = false;
  SaveSettingsFile(Dir.File("job.pel"), Settings, Model);
  LoadSettingsFile(Dir.File("job.pel"), other, otherModel);
  EXPECT_EQ(other.Password, "");
}

TEST_F(SettingsFileTest, Cp932FilesLoadWithTheirJapaneseText) {
  StartUp();
  // "表" is 0x95 0x5C and "ソ" is 0x83 0x5C: their second byte is a backslash.
  Dir.Write("old.pel",
            "//Pellora1 Settings//\r\nFr_FileName = \x95\x5C*\x83\x5C?.jpg\r\n"
            "Fr_Max = \x96\xB3\x90\xA7\x8C\xC0\r\n");
  // The file has no byte-order mark and is read as CP932.
  LoadSettingsFile(Dir.File("old.pel"), Settings, Model);
  EXPECT_EQ(Model.From().File, "表*ソ?.jpg");
  EXPECT_EQ(Model.From().Max, "無制限");
  // Both wildcards are still found next to the characters whose second byte is a backslash, and
  // each gives the number 5.
  EXPECT_EQ(MakeFileName(Model.From().File, 5), "表5ソ5.jpg");
}

TEST_F(SettingsFileTest, EncodesAsCp932UnlessACharacterHasNoForm) {
  StartUp();
  Model.SetText(TFieldId::FromFile, "表?.jpg");
  SaveSettingsFile(Dir.File("a.pel"), Settings, Model);
  // Each character here has a CP932 form, so the file is written in CP932 with no mark.
  EXPECT_NE(Dir.Read("a.pel").find("Fr_FileName = \x95\x5C?.jpg\r\n"), std::string::npos);

  // A character with no CP932 form makes the whole file UTF-8 with a byte-order mark, and the
  // loader reads it back by that mark.
  Model.SetText(TFieldId::FromFile, "😀?.jpg");
  SaveSettingsFile(Dir.File("b.pel"), Settings, Model);
  const std::string utf8 = Dir.Read("b.pel");
  EXPECT_TRUE(utf8.starts_with("\xEF\xBB\xBF//Pellora1 Settings//\r\n"));
  TSettings other;
  TSequenceModel otherModel(other.SequenceOptions());
  LoadSettingsFile(Dir.File("b.pel"), other, otherModel);
  EXPECT_EQ(otherModel.From().File, "😀?.jpg");
}

TEST_F(SettingsFileTest, FileErrorsChangeNothing) {
  StartUp();
  const TSettings before = Settings;
  EXPECT_THROW(LoadSettingsFile(Dir.File("missing.pel"), Settings, Model), EFileError);
  // Naming the folder itself also fails.
  EXPECT_THROW(LoadSettingsFile(Dir.Path.string(), Settings, Model), EFileError);
  // The file is kMaxSettingsFileSize bytes plus one valid line, so it is over the limit. Settings
  // stay unchanged below, so the size is checked before any line is applied.
  Dir.Write("huge.pel", "St_TimeOut = 1\r\n" + std::string(kMaxSettingsFileSize, 'x'));
  try {
    LoadSettingsFile(Dir.File("huge.pel"), Settings, Model);
    FAIL() << "a huge file must be refused";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Error, EFBIG);
  }
  // Opening a FIFO with no writer could block; the load must fail instead.
  ASSERT_EQ(::mkfifo(Dir.File("fifo").c_str(), 0600), 0);
  EXPECT_THROW(LoadSettingsFile(Dir.File("fifo"), Settings, Model), EFileError);  // no hang
  EXPECT_EQ(Settings, before);

  // A save into a folder that does not exist also fails.
  EXPECT_THROW(SaveSettingsFile(Dir.File("no/such/folder/x.pel"), Settings, Model), EFileError);
}

// A file with no line of a job in it is refused before anything is applied; an
// empty one is a job that changes nothing.
TEST_F(SettingsFileTest, OnlyJobFilesAreLoaded) {
  StartUp();
  const struct {
    const char* Name;
    std::string Bytes;
    bool IsJob;
  } cases[] = {
      {"random bytes",
       std::string("\x7f"
                   "ELF\x02\x01\x00\x00=\xff\xfe\r\nFr_Bas",
                   19),
       false},
      {"text file", "Dear reader,\nSt_TimeOut is a fine key = but not here\n", false},
      {"unknown keys only", "SetType = SN\r\nColor = red\r\n", false},
      {"empty", "", true},
      {"blank lines", " \r\n\t\n", true},
      {"header only", "\xEF\xBB\xBF//Pellora1 Settings//\r\n", true},
      {"one known key among others", "junk\r\n  St_TimeOut = 1234\r\nmore junk\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSettings settings;
    TSequenceModel model(settings.SequenceOptions());
    const TSideFields from = model.From();
    Dir.Write("job.pel", c.Bytes);
    // A file is a job if it holds no lines, or at least one line with a known key. SetType,
    // unknown keys and a key name buried in other text do not count.
    if (c.IsJob) {
      EXPECT_NO_THROW(LoadSettingsFile(Dir.File("job.pel"), settings, model));
      continue;
    }
    try {
      LoadSettingsFile(Dir.File("job.pel"), settings, model);
      ADD_FAILURE() << "loaded";
    } catch (const ENotSettingsFileError& error) {
      // The message is checked in Japanese, the language a test sees outside any language scope.
      EXPECT_EQ(DescribeSettingsFileReadError(error),
                "設定ファイル \"" + Dir.File("job.pel") +
                    "\" を読み込めませんでした。\nPelloraの設定ファイルではありません。");
    }
    // A refused file applies nothing: the record equals a new one and the From folder is
    // unchanged.
    EXPECT_EQ(settings, TSettings{});
    EXPECT_EQ(model.From().Dir, from.Dir);
  }
}

TEST_F(SettingsFileTest, SavingReplacesTheOldFileOnlyWhenComplete) {
  StartUp();
  Dir.Write("job.pel", "old content");
  // A folder named like a job file makes the save fail after any temporary file would be made.
  std::filesystem::create_directory(Dir.File("folder.pel"));
  EXPECT_THROW(SaveSettingsFile(Dir.File("folder.pel"), Settings, Model), EFileError);
  size_t entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(Dir.Path)) ++entries;
  // The two entries are job.pel and folder.pel.
  EXPECT_EQ(entries, 2u);  // no temporary file left behind

  SaveSettingsFile(Dir.File("job.pel"), Settings, Model);
  EXPECT_TRUE(Dir.Read("job.pel").starts_with("//Pellora1 Settings//\r\n"));
  struct stat info {};
  ASSERT_EQ(::stat(Dir.File("job.pel").c_str(), &info), 0);
  Settings.Password = "secret";
  SaveSettingsFile(Dir.File("job.pel"), Settings, Model);
  ASSERT_EQ(::stat(Dir.File("job.pel").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // a saved password stays private

  // The file is made read-only, so the save is refused and the old text is kept.
  ASSERT_EQ(::chmod(Dir.File("job.pel").c_str(), 0444), 0);
  const std::string before = Dir.Read("job.pel");
  EXPECT_THROW(SaveSettingsFile(Dir.File("job.pel"), TSettings{}, Model), EFileError);
  EXPECT_EQ(Dir.Read("job.pel"), before);  // a read-only file is left alone
}

TEST_F(SettingsFileTest, TypedNameGetsTheExtensionOnlyWhenNothingHasThatName) {
  Dir.Write("job", "");  // a job file without an extension
  Dir.Write("other.pel", "");
  const struct {
    std::string Typed;
    std::string Opened;
  } cases[] = {
      {Dir.File("job"), Dir.File("job")},
      {Dir.File("other"), Dir.File("other.pel")},
      {Dir.File("new"), Dir.File("new.pel")},
      {Dir.File("a.txt"), Dir.File("a.txt")},
      {Dir.File("dir.d/x"), Dir.File("dir.d/x.pel")},  // a dot in a folder is no extension
      {"rel", "rel.pel"},
  };
  // A name is opened as typed when a file of that name exists or it has an extension of its own.
  // Otherwise ".pel" is added, whether or not that file exists.
  for (const auto& c : cases) EXPECT_EQ(SettingsFileToOpen(c.Typed), c.Opened) << c.Typed;
}

}  // namespace
}  // namespace pellora
