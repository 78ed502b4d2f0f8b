#include "core/platform/temp_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "core/platform/file_system.h"
#include "core/platform/partial_mark.h"
#include "core/platform/text_codec.h"
#include "partial_marks.h"
#include "temp_dir.h"

namespace pellora {

void PrintTo(TMarkKind kind, std::ostream* out) {
  *out << (kind == TMarkKind::Attribute ? "attribute" : "marker file");
}

namespace {

std::set<std::string> Entries(const TTempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A body written into the partial as the client does: after `keep` bytes.
void WriteBody(const TTempFile& temp, const std::string& bytes, int64_t keep = 0) {
  std::filesystem::resize_file(temp.Path(), static_cast<uintmax_t>(keep));
  std::ofstream(temp.Path(), std::ios::binary | std::ios::app) << bytes;
}

// What an earlier run that was stopped or killed in the middle of a body left.
void LeavePartial(const std::string& target, const std::string& url, const std::string& validator,
                  const std::string& bytes, int64_t total = -1) {
  TTempFile temp(target, TTempFile::TTargetCheck::RefuseReadOnly, {url});
  WriteBody(temp, "", 0);
  temp.PrepareBody(true, 0, validator, total);
  WriteBody(temp, bytes);
}

// Every case runs with partials marked by an attribute and by a marker file, as on
// a file system without attributes.
class TTempFileTest : public testing::TestWithParam<TMarkKind> {
 protected:
  void SetUp() override {
    if (GetParam() == TMarkKind::Attribute && !FolderKeepsAttributes(Dir.Path)) {
      GTEST_SKIP() << "the test folder's file system keeps no attributes";
    }
    UseMarkerFilesOnly(GetParam() == TMarkKind::File);
  }
  void TearDown() override { UseMarkerFilesOnly(false); }

  // `names` with the marker file of each partial among them, where there is one.
  std::set<std::string> Marked(std::set<std::string> names) const {
    if (GetParam() == TMarkKind::Attribute) return names;
    for (const std::string& name : std::set<std::string>(names)) {
      if (name.ends_with(".pel-part") || name.find(".pel-part.") != std::string::npos) {
        names.insert(name + ".meta");
      }
    }
    return names;
  }
  void Mark(const std::string& part, const std::string& text) const {
    if (GetParam() == TMarkKind::File) {
      dir.Write(part + ".meta", text);
    } else {
      ASSERT_TRUE(SetMarkAttribute(dir.File(part), text));
    }
  }
  std::string MarkOf(const std::string& part) const {
    return GetParam() == TMarkKind::File ? dir.Read(part + ".meta")
                                         : MarkAttributeOf(dir.File(part));
  }

  TTempDir Dir;
  const TTempDir& dir = Dir;
};

INSTANTIATE_TEST_SUITE_P(Marks, TTempFileTest,
                         testing::Values(TMarkKind::Attribute, TMarkKind::File),
                         [](const testing::TestParamInfo<TMarkKind>& info) {
                           return info.param == TMarkKind::Attribute ? "Attribute" : "MarkerFile";
                         });

TEST_P(TTempFileTest, CommitReplacesTheTargetWholeWithTheUsualMode) {
  TTempLeftovers leftovers;
  dir.Write("dst.bin", "old");
  const std::string body(300000, 'b');
  {
    TTempFile temp(dir.File("dst.bin"));
    EXPECT_EQ(temp.Path(), dir.File(".dst.bin.pel-part"));
    EXPECT_EQ(Entries(dir), Marked({"dst.bin", ".dst.bin.pel-part"}));
    EXPECT_FALSE(MarkOf(".dst.bin.pel-part").empty());
    WriteBody(temp, body);
    EXPECT_EQ(dir.Read("dst.bin"), "old");
    temp.Commit(leftovers);
  }
  EXPECT_EQ(Entries(dir), std::set<std::string>{"dst.bin"});
  EXPECT_EQ(dir.Read("dst.bin"), body);
  EXPECT_EQ(ModeOf(dir.File("dst.bin")), NewFileMode());
  EXPECT_EQ(MarkAttributeOf(dir.File("dst.bin")), "") << "a stored file carries no mark";

  {
    TTempFile dropped(dir.File("dst.bin"));
    WriteBody(dropped, "unfinished, but nothing says which version it is");
  }
  EXPECT_EQ(Entries(dir), std::set<std::string>{"dst.bin"});
  EXPECT_EQ(dir.Read("dst.bin"), body);
}

// Whatever refuses the store, the old file stays as it was and nothing is left.
TEST_P(TTempFileTest, ARefusedStoreLeavesTheTargetAndNoTemporary) {
  TTempLeftovers leftovers;
  dir.Write("ro.bin", "mine");
  ASSERT_EQ(::chmod(dir.File("ro.bin").c_str(), 0444), 0);
  try {
    TTempFile temp(dir.File("ro.bin"));
    FAIL() << "a read-only target is refused before anything is fetched";
  } catch (const EFileError& error) {
    EXPECT_EQ(error.Path, dir.File("ro.bin"));
    EXPECT_EQ(error.Error, EACCES);
  }

  dir.Write("late.bin", "mine");
  std::filesystem::create_directory(dir.File("folder"));
  dir.Write("folder/keep", "x");
  for (const char* target : {"late.bin", "folder"}) {
    SCOPED_TRACE(target);
    TTempFile temp(dir.File(target));
    WriteBody(temp, "new");
    temp.BodyComplete();
    ::chmod(dir.File("late.bin").c_str(), 0444);  // made read-only during the transfer
    EXPECT_THROW(temp.Commit(leftovers), EFileError);
  }
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"ro.bin", "late.bin", "folder"}));
  EXPECT_EQ(dir.Read("ro.bin"), "mine");
  EXPECT_EQ(dir.Read("late.bin"), "mine");
  EXPECT_EQ(dir.Read("folder/keep"), "x");
  EXPECT_EQ(ModeOf(dir.File("ro.bin")), 0444u);
}

// Only a marker proves a partial is Pellora's: whatever else stands under its names,
// or under the names older versions used, is never written, reused or removed.
TEST_P(TTempFileTest, FilesThatOnlyLookLikePartialsAreNeverTouched) {
  TTempLeftovers leftovers;
  const std::map<std::string, std::string> users = {
      {".a.jpg.pelNOTES1", "notes"},  // the old temporary names
      {".a.jpg.pelXy1234", "older version's"},
      {".a.jpg.pel-part", "mine, no marker"},  // a partial's name, no marker
      {".b.jpg.pel-part", "mine too"},         // a marker's name that is no marker
      {".b.jpg.pel-part.meta", "Pellora partial fil\nurl http://h/b.jpg\nvalidator \"v\"\nend\n"},
      {".c.jpg.pel-part.page", "a page's name, no marker"},
      {".d.jpg.pel-part.1.meta", ""},  // empty
      {".g.jpg.pel-part", "mine, another attribute"},
  };
  for (const auto& [name, content] : users) dir.Write(name, content);
  SetMarkAttribute(dir.File(".g.jpg.pel-part"), "Pellora partial fil\nurl http://h/g.jpg\n");
  std::filesystem::create_directory(dir.File(".e.jpg.pel-part"));
  std::filesystem::create_symlink(dir.File("elsewhere"), dir.File(".f.jpg.pel-part.meta"));
  for (const char* target : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg"}) {
    SCOPED_TRACE(target);
    TTempFile temp(dir.File(target), TTempFile::TTargetCheck::RefuseReadOnly,
                   {std::string("http://h/") + target});
    EXPECT_EQ(temp.ResumableBytes(), 0);
    EXPECT_TRUE(temp.Path().ends_with(".pel-part.1") || temp.Path().ends_with(".pel-part"))
        << temp.Path();
    WriteBody(temp, target);
    temp.Commit(leftovers);
    EXPECT_EQ(dir.Read(target), target);
  }
  for (const auto& [name, content] : users) EXPECT_EQ(dir.Read(name), content) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir.File(".e.jpg.pel-part")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File(".f.jpg.pel-part.meta")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
  EXPECT_EQ(Entries(dir).size(), users.size() + 2 + 7);
}

// The bytes an earlier run left are resumed by the same URL only; a partial that
// another run holds is not touched, and a stale one goes when its file is stored.
TEST_P(TTempFileTest, PartialsOfEarlierRunsAreResumedOrCleared) {
  TTempLeftovers leftovers;
  const std::string target = dir.File("v.iso");
  LeavePartial(target, "http://h/v.iso", "\"etag-1\"", "first half");
  EXPECT_EQ(dir.Read(".v.iso.pel-part"), "first half");
  {
    TTempFile again(target, TTempFile::TTargetCheck::RefuseReadOnly, {"http://h/v.iso"});
    EXPECT_EQ(again.ResumableBytes(), 10);
    EXPECT_EQ(again.Validator(), "\"etag-1\"");
    // Another run on the same folder meanwhile: it gets a name of its own.
    TTempFile other(target, TTempFile::TTargetCheck::RefuseReadOnly, {"http://h/v.iso"});
    EXPECT_EQ(other.Path(), dir.File(".v.iso.pel-part.1"));
    EXPECT_EQ(other.ResumableBytes(), 0);
    WriteBody(other, "whole file");
    other.Commit(leftovers);
    EXPECT_EQ(dir.Read(".v.iso.pel-part"), "first half") << "held by a run: untouched";
    EXPECT_EQ(again.ResumableBytes(), 10);
  }
  // Kept again (its body broke off once more), now for another URL: started over.
  {
    TTempFile moved(target, TTempFile::TTargetCheck::RefuseReadOnly, {"http://h2/v.iso"});
    EXPECT_EQ(moved.ResumableBytes(), 0);
    EXPECT_EQ(dir.Read(".v.iso.pel-part"), "");
  }
  EXPECT_EQ(Entries(dir), std::set<std::string>{"v.iso"});

  // A killed run's second partial of the same file goes when the file is stored.
  LeavePartial(target, "http://h/v.iso", "\"etag-1\"", "one");
  {
    TTempFile holder(target, TTempFile::TTargetCheck::RefuseReadOnly, {"http://h/v.iso"});
    LeavePartial(target, "http://h/v.iso", "\"etag-1\"", "two");
  }
  EXPECT_EQ(dir.Read(".v.iso.pel-part.1"), "two");
  TTempLeftovers fresh;
  TTempFile stored(target, TTempFile::TTargetCheck::RefuseReadOnly, {"http://h/v.iso"});
  EXPECT_EQ(stored.ResumableBytes(), 3);
  WriteBody(stored, "-and the rest", 3);
  stored.Commit(fresh);
  EXPECT_EQ(dir.Read("v.iso"), "one-and the rest");
  EXPECT_EQ(Entries(dir), std::set<std::string>{"v.iso"});
}

// A partial that has another name as well (a hard link the user made, say by
// copying the folder with links) is another file's too: never appended to,
// emptied or removed, whichever URL comes for it.
TEST_P(TTempFileTest, APartialWithAnotherNameIsLeftAlone) {
  TTempLeftovers leftovers;
  const std::string target = dir.File("h.iso");
  for (const char* url : {"http://h/h.iso", "http://other/h.iso"}) {
    SCOPED_TRACE(url);
    std::filesystem::remove_all(dir.Path);
    std::filesystem::create_directory(dir.Path);
    LeavePartial(target, "http://h/h.iso", "\"etag-1\"", "first half");
    std::filesystem::create_hard_link(dir.File(".h.iso.pel-part"), dir.File("backup"));
    {
      TTempFile temp(target, TTempFile::TTargetCheck::RefuseReadOnly, {url});
      EXPECT_EQ(temp.Path(), dir.File(".h.iso.pel-part.1"));
      EXPECT_EQ(temp.ResumableBytes(), 0);
      WriteBody(temp, "whole file");
      temp.Commit(leftovers);
    }
    EXPECT_EQ(dir.Read("h.iso"), "whole file");
    EXPECT_EQ(dir.Read("backup"), "first half");
  }
}

// A marker a crash cut short, or one whose validator could not be sent back, is
// Pellora's but resumes nothing.
TEST_P(TTempFileTest, MarkersThatSayTooLittleResumeNothing) {
  const std::string url = "http://h/m.bin";
  const std::vector<std::string> markerFiles = {
      "Pellora partial file\nurl " + url + "\nvalidator \"v\"\n",
      "Pellora partial file\nurl " + url + "\nvalidator \"v\"\nend",
      "Pellora partial file\nurl " + url + "\nvalidator \"v\x01\"\nend\n",
      "Pellora partial file\nurl " + url + "\nvalidator \nend\n", "Pellora partial file\n"};
  const std::string digest = UrlDigestOf(url);
  const std::string whole = MarkAttributeValue({digest, "\"v\""});
  const std::vector<std::string> attributes = {
      whole.substr(0, 10), MarkAttributeValue({digest, "\"v\x01\""}),
      MarkAttributeValue({digest, ""}), "P1", "P2" + digest + "5 x\n\"v\""};
  for (const std::string& marker : GetParam() == TMarkKind::File ? markerFiles : attributes) {
    SCOPED_TRACE(marker);
    dir.Write(".m.bin.pel-part", "bytes");
    Mark(".m.bin.pel-part", marker);
    {
      TTempFile temp(dir.File("m.bin"), TTempFile::TTargetCheck::RefuseReadOnly, {url});
      EXPECT_EQ(temp.Path(), dir.File(".m.bin.pel-part"));
      EXPECT_EQ(temp.ResumableBytes(), 0);
      EXPECT_EQ(dir.Read(".m.bin.pel-part"), "");
    }
    EXPECT_EQ(Entries(dir), std::set<std::string>{});
  }
}

// The length a body broke off at goes with its partial: bytes added or cut since
// are not the server's, and the file is started over. A mark of an older version
// says no length, and its bytes are resumed as they are.
TEST_P(TTempFileTest, APartialChangedSinceItBrokeOffIsStartedOver) {
  const std::string target = dir.File("c.bin");
  const std::string url = "http://h/c.bin";
  for (const std::string change : {"", "appended", "cut"}) {
    SCOPED_TRACE(change);
    LeavePartial(target, url, "\"e\"", "first half", 300);
    if (change == "appended") {
      std::ofstream(dir.File(".c.bin.pel-part"), std::ios::binary | std::ios::app) << "mine";
    } else if (change == "cut") {
      std::filesystem::resize_file(dir.File(".c.bin.pel-part"), 5);
    }
    TTempFile again(target, TTempFile::TTargetCheck::RefuseReadOnly, {url});
    if (change.empty()) {
      EXPECT_EQ(again.ResumableBytes(), 10);
      EXPECT_EQ(again.KnownTotal(), 300);
    } else {
      EXPECT_EQ(again.ResumableBytes(), 0);
      EXPECT_EQ(dir.Read(".c.bin.pel-part"), "");
    }
  }

  const std::string older = GetParam() == TMarkKind::File
                                ? "Pellora partial file\nurl " + url + "\nvalidator \"e\"\nend\n"
                                : "P1" + UrlDigestOf(url) + "\"e\"";
  dir.Write(".c.bin.pel-part", "older bytes");
  Mark(".c.bin.pel-part", older);
  TTempFile resumed(target, TTempFile::TTargetCheck::RefuseReadOnly, {url});
  EXPECT_EQ(resumed.ResumableBytes(), 11);
  EXPECT_EQ(resumed.Validator(), "\"e\"");
  EXPECT_EQ(resumed.KnownTotal(), -1);
}

// A body that is not the file (an error page) never overwrites bytes to resume; it
// is stored instead of them only when asked to.
TEST_P(TTempFileTest, AnErrorPageGoesBesideBytesToResume) {
  TTempLeftovers leftovers;
  const std::string target = dir.File("p.bin");
  LeavePartial(target, "http://h/p.bin", "Tue, 01 Dec 2026 10:00:00 GMT", "half");
  {
    TTempFile temp(target, TTempFile::TTargetCheck::RefuseReadOnly, {"http://h/p.bin"});
    EXPECT_EQ(temp.PrepareBody(false, 0, ""), dir.File(".p.bin.pel-part.page"));
    WriteBody(temp, "503 busy");
    temp.BodyComplete();
    EXPECT_EQ(dir.Read(".p.bin.pel-part"), "half");
  }
  EXPECT_EQ(Entries(dir), Marked({".p.bin.pel-part"}));
  {
    TTempFile temp(target, TTempFile::TTargetCheck::RefuseReadOnly, {"http://h/p.bin"});
    EXPECT_EQ(temp.ResumableBytes(), 4);
    temp.PrepareBody(false, 0, "");
    WriteBody(temp, "404 gone");
    temp.Commit(leftovers);  // as an error page is stored when the user wants it
  }
  EXPECT_EQ(dir.Read("p.bin"), "404 gone");
  EXPECT_EQ(MarkAttributeOf(dir.File("p.bin")), "") << "a stored page is no partial's";
  EXPECT_EQ(Entries(dir), std::set<std::string>{"p.bin"});

  // Starting over empties the partial before the new validator is recorded.
  LeavePartial(target, "http://h/p.bin", "\"old\"", "old version's bytes");
  TTempFile temp(target, TTempFile::TTargetCheck::RefuseReadOnly, {"http://h/p.bin"});
  temp.PrepareBody(true, 0, "\"new\"");
  EXPECT_EQ(dir.Read(".p.bin.pel-part"), "");
  EXPECT_NE(MarkOf(".p.bin.pel-part").find("\"new\""), std::string::npos);
}

// A file under a page's name that is not proven Pellora's (no mark of its own; a
// marker file proves no page) is neither removed with the partial nor written as
// its page: an error page then goes where the kept bytes were, which are given up.
TEST_P(TTempFileTest, AFileUnderAPagesNameWithoutItsMarkStays) {
  TTempLeftovers leftovers;
  const std::string target = dir.File("q.bin");
  LeavePartial(target, "http://h/q.bin", "\"v\"", "half");
  dir.Write(".q.bin.pel-part.page", "the user's");
  {
    TTempFile temp(target, TTempFile::TTargetCheck::RefuseReadOnly, {"http://h/q.bin"});
    EXPECT_EQ(temp.ResumableBytes(), 4);
    WriteBody(temp, "-and the rest", 4);
    temp.Commit(leftovers);
  }
  EXPECT_EQ(dir.Read("q.bin"), "half-and the rest");
  // (A new partial does not take the name of one whose page is not Pellora's.)
  std::filesystem::remove(dir.File(".q.bin.pel-part.page"));
  LeavePartial(target, "http://h/q.bin", "\"v\"", "half");
  dir.Write(".q.bin.pel-part.page", "the user's");
  {
    TTempFile temp(target, TTempFile::TTargetCheck::RefuseReadOnly, {"http://h/q.bin"});
    EXPECT_EQ(temp.PrepareBody(false, 0, ""), dir.File(".q.bin.pel-part"));
    EXPECT_EQ(temp.ResumableBytes(), 0);
    WriteBody(temp, "404 gone");
    temp.Commit(leftovers);
  }
  EXPECT_EQ(dir.Read("q.bin"), "404 gone");
  EXPECT_EQ(dir.Read(".q.bin.pel-part.page"), "the user's");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{".q.bin.pel-part.page", "q.bin"}));
}

TEST_P(TTempFileTest, LongNamesAreShortenedToFit) {
  TTempLeftovers leftovers;
  std::string japanese;
  while (japanese.size() < NAME_MAX - 3) japanese += "あ";  // three bytes each
  for (const std::string& name : {std::string(NAME_MAX, 'n'), japanese, std::string("x")}) {
    SCOPED_TRACE(name.size());
    const std::string part = std::filesystem::path(PartialFilePath(dir.File(name))).filename();
    EXPECT_LE(part.size() + std::string(".15.meta").size(), static_cast<size_t>(NAME_MAX));
    EXPECT_TRUE(part.starts_with("." + name.substr(0, 3)) && part.ends_with(".pel-part")) << part;
    EXPECT_TRUE(IsValidUtf8(part)) << "cut inside a character";
    dir.Write(name, "old");
    TTempFile temp(dir.File(name));
    temp.Commit(leftovers);
    EXPECT_EQ(dir.Read(name), "");
  }
  // Names that differ only past the cut have partials of their own: files of a run
  // in flight at once would otherwise share the few names of one.
  const std::string stem(NAME_MAX - 8, 'n');
  EXPECT_NE(PartialFilePath(dir.File(stem + "001.jpg")),
            PartialFilePath(dir.File(stem + "002.jpg")));
  const std::string byUrl = PartialFilePath(dir.File("t5.txt"), {"http://h/f5.txt", true});
  EXPECT_EQ(std::filesystem::path(byUrl).parent_path(), dir.Path);
  EXPECT_TRUE(std::filesystem::path(byUrl).filename().string().starts_with(".pel-part-")) << byUrl;
  EXPECT_NE(byUrl, PartialFilePath(dir.File("t5.txt"), {"http://h/f6.txt", true}));
}

// A failed write during a transfer does not say why; the file can tell.
TEST_P(TTempFileTest, WriteErrorTellsWhyWritingFails) {
  TTempFile temp(dir.File("big.bin"));
  EXPECT_EQ(temp.WriteError(), 0);
  EXPECT_EQ(std::filesystem::file_size(temp.Path()), 0u) << "the probe leaves no byte behind";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit as a user's shell may set it.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(temp.WriteError() == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Partials that a file system without attributes, or an earlier version, marked
// with a marker file are resumed and cleared where attributes work as well.
TEST(TTempFile, MarkerFilesStillCountWhereAttributesWork) {
  TTempDir dir;
  TTempLeftovers leftovers;
  if (!FolderKeepsAttributes(dir.Path)) GTEST_SKIP() << "no attributes here";
  const std::string url = "http://h/k.bin";
  for (const char* part : {".k.bin.pel-part", ".k.bin.pel-part.1"}) {
    dir.Write(part, "half");
    dir.Write(std::string(part) + ".meta",
              "Pellora partial file\nurl " + url + "\nvalidator \"v\"\nend\n");
  }
  TTempFile temp(dir.File("k.bin"), TTempFile::TTargetCheck::RefuseReadOnly, {url});
  EXPECT_EQ(temp.Path(), dir.File(".k.bin.pel-part"));
  EXPECT_EQ(temp.ResumableBytes(), 4);
  EXPECT_EQ(temp.Validator(), "\"v\"");
  WriteBody(temp, " and the rest", 4);
  temp.Commit(leftovers);
  EXPECT_EQ(dir.Read("k.bin"), "half and the rest");
  EXPECT_EQ(Entries(dir), std::set<std::string>{"k.bin"});
}

// A run reads each folder once and skips lookups of names the folder did not hold:
// whatever was there before, the run decides as it does with a lookup each time,
// and a read-only file made after the folder was read is still never replaced.
TEST(TTempFile, AFolderReadOnceDecidesAsLookupsDo) {
  TTempDir looked;
  TTempDir listed;
  if (!FolderKeepsAttributes(looked.Path)) GTEST_SKIP() << "no attributes here";
  const std::string marker = "Pellora partial file\nurl http://h/k.bin\nvalidator \"v\"\nend\n";
  for (const TTempDir* dir : {&looked, &listed}) {
    dir->Write("ro.bin", "mine");
    ::chmod(dir->File("ro.bin").c_str(), 0444);
    dir->Write(".c.bin.pel-part.page", "a page's name, no marker");
    dir->Write(".k.bin.pel-part", "half");  // resumable, marked by a file
    dir->Write(".k.bin.pel-part.meta", marker);
    dir->Write(".m.bin.pel-part.meta", marker);  // a crash took the partial, not its marker
  }
  // What each target came to: the partial taken, its bytes to resume, how it is marked.
  const auto take = [](const TTempDir& dir, const char* target, TFolderListings* listings) {
    try {
      TTempLeftovers leftovers;
      TTempFile temp(dir.File(target), TTempFile::TTargetCheck::RefuseReadOnly, {"http://h/k.bin"},
                     listings);
      // A body of unknown length goes to a named partial, with listings or without.
      const int64_t kept = temp.ResumableBytes();
      temp.PrepareBody(true, kept, temp.Validator());
      const std::string outcome = temp.Path() + " " + std::to_string(kept) +
                                  (MarkAttributeOf(temp.PartialPath()).empty() ? "" : " attribute");
      WriteBody(temp, "body", kept);
      temp.Commit(leftovers);
      return outcome.substr(dir.Path.string().size());
    } catch (const EFileError& error) {
      return std::string("refused: ") + std::strerror(error.Error);
    }
  };
  TFolderListings listings;
  for (const char* target : {"ro.bin", "c.bin", "k.bin", "m.bin", "new.bin"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(take(listed, target, &listings), take(looked, target, nullptr));
  }
  EXPECT_EQ(Entries(listed), Entries(looked));
  for (const std::string& name : Entries(looked)) {
    EXPECT_EQ(listed.Read(name), looked.Read(name)) << name;
  }

  listed.Write("late.bin", "mine");
  ::chmod(listed.File("late.bin").c_str(), 0444);
  TTempLeftovers leftovers;
  TTempFile late(listed.File("late.bin"), TTempFile::TTargetCheck::RefuseReadOnly, {}, &listings);
  std::ofstream(late.PrepareBody(true, 0, "", 3), std::ios::binary) << "new";
  try {
    late.Commit(leftovers);
    ADD_FAILURE() << "a read-only file made during the run was replaced";
  } catch (const EFileError& error) {
    EXPECT_EQ(error.Error, EACCES);
  }
  EXPECT_EQ(listed.Read("late.bin"), "mine");
}

// Where the run's listing shows nothing of the target, a small body goes to a file
// without a name: nothing shows in the folder until it is stored. One that breaks
// off becomes a marked partial that a later try (of this run: the listing learns
// of it) or run resumes; a target that appeared meanwhile is kept or replaced whole.
TEST(TTempFile, ASmallNewFileHasNoNameUntilItIsStored) {
  TTempDir dir;
  if (!FolderKeepsAttributes(dir.Path)) GTEST_SKIP() << "no attributes here";
  TFolderListings listings;
  TTempLeftovers leftovers;
  const auto small = [&](const char* target) {
    return std::make_unique<TTempFile>(dir.File(target), TTempFile::TTargetCheck::RefuseReadOnly,
                                       TPartialOrigin{std::string("http://h/") + target},
                                       &listings);
  };
  {
    const auto temp = small("a.bin");
    std::ofstream(temp->PrepareBody(true, 0, "\"v\"", 4), std::ios::binary) << "body";
    temp->BodyComplete();
    EXPECT_EQ(Entries(dir), std::set<std::string>{});
    temp->Commit(leftovers);
    EXPECT_EQ(dir.Read("a.bin"), "body");
    EXPECT_EQ(ModeOf(dir.File("a.bin")), NewFileMode());
  }
  {
    const auto temp = small("b.bin");
    std::ofstream(temp->PrepareBody(true, 0, "\"v\"", 10), std::ios::binary) << "half";
    EXPECT_EQ(temp->ResumableBytes(), 4);
    // A page between the tries leaves the bytes to resume.
    std::ofstream(temp->PrepareBody(false, 0, ""), std::ios::binary) << "busy";
    EXPECT_EQ(temp->ResumableBytes(), 4);
  }
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"a.bin", ".b.bin.pel-part"}));
  EXPECT_EQ(dir.Read(".b.bin.pel-part"), "half");
  {
    const auto temp = small("b.bin");
    EXPECT_EQ(temp->ResumableBytes(), 4);
    EXPECT_EQ(temp->Validator(), "\"v\"");
    EXPECT_EQ(temp->KnownTotal(), 10);
    std::ofstream(temp->PrepareBody(true, 4, "\"v\""), std::ios::binary | std::ios::app)
        << "-rest!";
    temp->BodyComplete();
    temp->Commit(leftovers);
  }
  EXPECT_EQ(dir.Read("b.bin"), "half-rest!");
  EXPECT_EQ(MarkAttributeOf(dir.File("b.bin")), "");

  for (const auto mode : {TTempFile::TStore::KeepExisting, TTempFile::TStore::Replace}) {
    const auto temp = small("c.bin");
    std::ofstream(temp->PrepareBody(true, 0, "", 3), std::ios::binary) << "new";
    temp->BodyComplete();
    dir.Write("c.bin", "came meanwhile");
    const bool stored = temp->CommitAs(dir.File("c.bin"), leftovers, mode);
    EXPECT_EQ(stored, mode == TTempFile::TStore::Replace);
    EXPECT_EQ(dir.Read("c.bin"), stored ? "new" : "came meanwhile");
  }
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"a.bin", "b.bin", "c.bin"}));
}

}  // namespace
}  // namespace pellora
