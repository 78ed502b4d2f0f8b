// Servers that answer 200 with the same page for every number they do not have.
#include "core/download/placeholder.h"

#include <climits>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "download/thread_operation_fixture.h"

namespace pellora {
namespace {

// The number asked for is past the run and none of its URLs, also where a
// zero-padded field would cut a wider number to one of the run's, and where the
// run goes to the largest number.
TEST(PlaceholderRequest, IsPastTheRunAndNoneOfItsAddresses) {
  const struct {
    std::string Pattern;
    int32_t Start, End;
    std::optional<std::string> Url;  // nullopt: no request
  } cases[] = {
      {"img???.jpg", 1, 240, "http://h/d/img9999.jpg"},
      {"img*.jpg", 1, 240, "http://h/d/img9999.jpg"},
      {"img???.jpg", 0, 999, "http://h/d/img9999.jpg"},  // every 3-digit name is the run's
      {"img?.jpg", 5, 3000, "http://h/d/img99999.jpg"},  // the run's names wrap in the field
      {"p*-??.jpg", 1, 20, "http://h/d/p999-99.jpg"},    // the "*" tells it apart
      {"img\\???.jpg", 1, 9, "http://h/d/img?999.jpg"},
      {"a?b?.jpg", 1, 9, std::nullopt},  // two fields: widening one says nothing
      {"page.html", 1, 9, std::nullopt},
      {"img*.jpg", 1, INT_MAX, "http://h/d/img99999999999.jpg"},
      {"img???.jpg", -5, INT_MAX, "http://h/d/img99999999999.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern + " " + std::to_string(c.End));
    TRunNames names;
    names.FromBase = "http://h/d/";
    names.FromPattern = c.Pattern;
    EXPECT_EQ(PlaceholderUrlOf(names, c.Start, c.End), c.Url);
  }
}

constexpr char kPlaceholderBody[] = "<html>no such picture, have a look at our others</html>";

// 30 files among 50 numbers; the server answers the other 20, and any number it
// does not have, with one page. Number 7 has the page's length, not its bytes.
class PlaceholderRunTest : public ThreadOperationTest {
 protected:
  PlaceholderRunTest() {
    Settings.DetectPlaceholder = true;
    Host.Fields.FromEnd = Host.Fields.ToEnd = "50";
    for (int n = 1; n <= 50; ++n) {
      if (n % 5 == 0 || n % 5 == 3) Bodies["/d/f" + std::to_string(n) + ".txt"] = kPlaceholderBody;
    }
    Bodies["/d/f999.txt"] = kPlaceholderBody;
    Bodies["/d/f7.txt"] = std::string(sizeof kPlaceholderBody - 1, '7');
  }
  int StoredPlaceholders() const {
    int found = 0;
    for (const auto& name : Entries(ToDir)) found += Local(name) == kPlaceholderBody;
    return found;
  }
};

TEST_F(PlaceholderRunTest, ThePlaceholderIsAMissingFileAndNeverStored) {
  for (const int connections : {1, 4}) {
    SCOPED_TRACE(connections);
    std::filesystem::remove_all(ToDir);
    std::filesystem::create_directory(ToDir);
    Settings.Connections = connections;
    const TThread_Operation& run = Run();
    EXPECT_EQ(run.EndReason, TRunEnd::Finished);
    EXPECT_EQ(run.DownloadCount, 30);
    EXPECT_EQ(run.MissingCount, 20);
    EXPECT_EQ(StoredPlaceholders(), 0);
    EXPECT_EQ(Local("t7.txt"), std::string(sizeof kPlaceholderBody - 1, '7'));
    EXPECT_FALSE(LocalExists("t3.txt"));
    EXPECT_NE(run.ResultText.find("理由 : 代替ページ (200)"), std::string::npos) << run.ResultText;
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
  }
  const TStepResult& third = Host.Steps.at(2);
  EXPECT_EQ(third.Outcome, TStepOutcome::Missing);
  EXPECT_EQ(third.MissingReason, "代替ページ");
}

// Placeholders count toward the end after so many missing in a row; without
// detection they are files like any other.
TEST_F(PlaceholderRunTest, PlaceholdersEndAnOpenRunUnlessDetectionIsOff) {
  Host.Fields.FromEnd = Host.Fields.ToEnd = "100000";
  for (int n = 51; n <= 60; ++n) Bodies["/d/f" + std::to_string(n) + ".txt"] = kPlaceholderBody;
  Bodies["/d/f9999999.txt"] = kPlaceholderBody;
  Settings.StopAfterMissing = 5;
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.DownloadCount, 30);
  EXPECT_NE(
      run.ResultText.find("5 個続けてファイルが存在しなかったため、From : 54 で終了しました。"),
      std::string::npos)
      << run.ResultText;

  std::filesystem::remove_all(ToDir);
  std::filesystem::create_directory(ToDir);
  Host.Fields.FromEnd = Host.Fields.ToEnd = "50";
  Settings.DetectPlaceholder = false;
  EXPECT_EQ(Run().DownloadCount, 50);
  EXPECT_EQ(StoredPlaceholders(), 20);
}

// A placeholder whose body broke off stays as a partial, like any body; the next
// run that gets the rest of it in a 206 knows the placeholder as well as from a
// whole reply, and keeps no partial.
TEST_F(PlaceholderRunTest, APlaceholderResumedInTheNextRunIsKnown) {
  const std::string body = kPlaceholderBody;
  const std::string half = body.substr(0, body.size() / 2);
  int asked = 0;
  Scripts["/d/f999.txt"] = [&](testing::TestConnection& connection) {
    if (++asked == 1) {
      connection.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nETag: \"p1\"\r\nContent-Type: application/octet-stream\r\n\r\n" + half);
      connection.Close();
      return;
    }
    connection.Send(
        testing::Reply("206 Partial Content",
                       {"Content-Type: application/octet-stream", "ETag: \"p1\"",
                        "Content-Range: bytes " + std::to_string(half.size()) + "-" +
                            std::to_string(body.size() - 1) + "/" + std::to_string(body.size())},
                       body.substr(half.size())));
  };
  EXPECT_EQ(Run().DownloadCount, 50);  // not known: the placeholders are stored
  for (const auto& name : Entries(ToDir)) {
    if (!name.starts_with(".")) std::filesystem::remove(ToDir + "/" + name);
  }
  ASSERT_EQ(HiddenFiles().size(), 1u);

  const TThread_Operation& run = Run();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(run.DownloadCount, 30);
  EXPECT_EQ(run.MissingCount, 20);
  EXPECT_EQ(StoredPlaceholders(), 0);
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
}

// A stop while the placeholder is asked for ends the run then: no file is in
// flight, and the request is abandoned rather than waited for.
TEST_F(PlaceholderRunTest, AStopDuringThePlaceholderAbandonsIt) {
  std::promise<bool> abandoned;
  AtRequest["/d/f999.txt"] = [this] { Engine->Terminate(); };
  Scripts["/d/f999.txt"] = [&](testing::TestConnection& connection) {
    connection.WaitForClose(std::chrono::seconds(5));
    abandoned.set_value(connection.PeerClosed());
  };
  bool fileAsked = false;
  AtRequest["/d/f1.txt"] = [&] { fileAsked = true; };
  Settings.TimeOut = 30000;
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.EndReason, TRunEnd::StoppedByUser);
  EXPECT_EQ(run.DownloadCount, 0);
  auto closed = abandoned.get_future();
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(closed.get());
  EXPECT_FALSE(fileAsked);
  EXPECT_TRUE(Host.Steps.empty());
}

// The question after a missing file says why a 200 reply is one.
TEST_F(PlaceholderRunTest, TheQuestionSaysItIsThePlaceholder) {
  Host.Fields.FromEnd = Host.Fields.ToEnd = "3";
  Bodies["/d/f99.txt"] = kPlaceholderBody;
  Settings.ShowCaution = true;
  Run();
  ASSERT_EQ(Host.AskedReasons.size(), 1u);
  EXPECT_NE(Host.AskedReasons[0].find("200 代替ページ"), std::string::npos) << Host.AskedReasons[0];
}

}  // namespace
}  // namespace pellora
