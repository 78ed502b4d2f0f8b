/*
 * Drives TSequenceModel the way a form would: it sets field texts and options, then reads back
 * previews, linked values, depth and reported errors. The fixture records every message the model
 * reports. StartUp repeats the start-up call order, so most tests begin from the default From side
 * (*.html, 1 to 100) with To fields linked. Linking copies From's file, start and end into To and
 * disables those To inputs. With NumSync off, To's start can be typed and its end is derived.
 * NumPack makes that end typed and marks its preview.
 */
#include "core/sequence/sequence_model.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "language_scope.h"

namespace pellora {
namespace {

// These are the exact texts the handlers report for a number field that is not an in-range 32-bit
// integer and for a refused maximum field. Both come with the caption 整数エラー.
const std::string kIntegerMessage = "数値部分の範囲が整数でないか、\nまたは絶対値が大きすぎます。";
const std::string kMaxMessage = "最大ファイル数が整数でないか、\nまたは絶対値が大きすぎます。";

// A model with its own options, recording messages and counting handler runs.
class SequenceModelTest : public ::testing::Test {
 protected:
  // Each report is kept as a (text, caption) pair, so a test can count the messages one edit
  // produced.
  SequenceModelTest() {
    Model.SetMessageHandler([this](const std::string& text, const std::string& caption) {
      Messages.emplace_back(text, caption);
    });
  }

  // The start-up order: links enabled, then both previews.
  void StartUp() {
    // Options come first because which To inputs EnableToFields leaves enabled depends on the sync
    // options. The two Change calls then draw the From and To previews.
    Model.SetOptions(Options);
    Model.EnableToFields();
    Model.FromChange();
    Model.ToChange();
  }

  TSequenceOptions Options;
  TSequenceModel Model;
  std::vector<std::pair<std::string, std::string>> Messages;
};

TEST_F(SequenceModelTest, FirstStartShowsBothPreviewsWithLinkedToFields) {
  Model.SetText(TFieldId::ToDir, "/home/u/dl");
  StartUp();
  EXPECT_FALSE(Model.ToFileEnabled());
  EXPECT_FALSE(Model.ToStartEnabled());
  EXPECT_FALSE(Model.ToEndEnabled());
  EXPECT_EQ(Model.From().PreStart, std::string(kDefaultFromDir) + "1.html");
  EXPECT_EQ(Model.From().PreEnd, std::string(kDefaultFromDir) + "100.html");
  EXPECT_EQ(Model.To().PreStart, "/home/u/dl/1.html");
  EXPECT_EQ(Model.To().PreEnd, "/home/u/dl/100.html");
  EXPECT_TRUE(Messages.empty());
}

TEST_F(SequenceModelTest, LinkedFieldsFollowEveryFromEdit) {
  StartUp();
  Model.SetText(TFieldId::FromFile, "img???.jpg");
  Model.SetText(TFieldId::FromStart, "5");
  Model.SetText(TFieldId::FromEnd, "12");
  EXPECT_EQ(Model.To().File, "img???.jpg");
  EXPECT_EQ(Model.To().Start, "5");
  EXPECT_EQ(Model.To().End, "12");
  // To has no base here, so its preview is the bare name with no separator in front.
  EXPECT_EQ(Model.To().PreStart, "img005.jpg");  // empty To base: a bare relative name
  EXPECT_EQ(Model.To().PreEnd, "img012.jpg");
}

TEST_F(SequenceModelTest, ToEndIsDerivedWithoutNumSyncAndPack) {
  Options.NumSync = false;
  StartUp();
  EXPECT_TRUE(Model.ToStartEnabled());
  EXPECT_FALSE(Model.ToEndEnabled());
  // The To end is To start plus the From span: 201 + (100 - 1) = 300, then 11 + 99 = 110. After
  // From end becomes 50 it is 11 + 49 = 60.
  Model.SetText(TFieldId::ToStart, "201");
  EXPECT_EQ(Model.To().End, "300");
  Model.SetText(TFieldId::ToStart, "11");
  EXPECT_EQ(Model.To().End, "110");
  Model.SetText(TFieldId::FromEnd, "50");
  EXPECT_EQ(Model.To().End, "60");
  EXPECT_EQ(Model.To().PreEnd, "60.html");
}

TEST_F(SequenceModelTest, DerivedToEndWrapsAtThe32BitLimit) {
  Options.NumSync = false;
  StartUp();
  Model.SetText(TFieldId::FromStart, "0");
  Model.SetText(TFieldId::FromEnd, "2147483647");
  Model.SetText(TFieldId::ToStart, "1");
  // 1 + (2147483647 - 0) wraps to INT32_MIN, as WrapAdd does, and reports nothing.
  EXPECT_EQ(Model.To().End, "-2147483648");
  EXPECT_TRUE(Messages.empty());
}

TEST_F(SequenceModelTest, PackMarksTheToEndAsReferenceValue) {
  Options.NumSync = false;
  Options.NumPack = true;
  StartUp();
  EXPECT_TRUE(Model.ToEndEnabled());
  Model.SetText(TFieldId::ToEnd, "999");
  EXPECT_EQ(Model.To().End, "999");  // typed, not derived
  EXPECT_EQ(Model.To().PreEnd, "999.html（参考値）");
}

TEST_F(SequenceModelTest, DepthFollowsMaximumAndEnd) {
  StartUp();
  Model.SetText(TFieldId::ToDir, "/dl");
  Model.SetText(TFieldId::FromFile, "img???.jpg");
  Model.SetText(TFieldId::FromEnd, "12345");
  Model.SetText(TFieldId::ToMax, "100");
  EXPECT_TRUE(Model.To().DepthEnabled);
  EXPECT_EQ(Model.Depth(TSide::To), 2);
  EXPECT_EQ(Model.To().PreEnd, "/dl/1/123/img345.jpg");
  EXPECT_EQ(Model.To().PreStart, "/dl/0/0/img001.jpg");

  // SetDepth clamps between the minimum for the end and maximum (here 2) and an upper limit of
  // 127.
  Model.SetDepth(TSide::To, 1);  // below the minimum: back to 2 at once
  EXPECT_EQ(Model.Depth(TSide::To), 2);
  Model.SetDepth(TSide::To, 4);  // above the minimum: stays
  EXPECT_EQ(Model.Depth(TSide::To), 4);
  EXPECT_EQ(Model.To().PreEnd, "/dl/0/0/1/123/img345.jpg");
  Model.SetDepth(TSide::To, 500);
  EXPECT_EQ(Model.Depth(TSide::To), 127);

  // kUnlimited turns the hierarchy off: depth reads 0 and the folders leave the preview.
  Model.SetText(TFieldId::ToMax, kUnlimited);
  EXPECT_FALSE(Model.To().DepthEnabled);
  EXPECT_EQ(Model.Depth(TSide::To), 0);
  EXPECT_EQ(Model.To().PreEnd, "/dl/img345.jpg");
}

TEST_F(SequenceModelTest, MaximumBelowTwoMeansNoHierarchy) {
  StartUp();
  // Setting a valid 10 first makes each value below a real change away from an enabled hierarchy.
  // Values under 2, empty text and the unlimited word all disable it without a message.
  for (const char* max : {"1", "0", "-5", "", "無制限"}) {
    Model.SetText(TFieldId::FromMax, "10");
    ASSERT_TRUE(Model.From().DepthEnabled);
    Model.SetText(TFieldId::FromMax, max);
    EXPECT_FALSE(Model.From().DepthEnabled) << "maximum '" << max << "'";
    EXPECT_EQ(Model.Depth(TSide::From), 0) << "maximum '" << max << "'";
    EXPECT_EQ(Model.From().PreEnd, std::string(kDefaultFromDir) + "100.html");
  }
  EXPECT_TRUE(Messages.empty());
}

TEST_F(SequenceModelTest, BadMaximumShowsOneMessagePerEditAndKeepsPreview) {
  StartUp();
  const std::string before = Model.From().PreEnd;
  // A malformed maximum reports once, sets InputError and leaves the preview at its last good
  // text. The out-of-range edit after it reports again, so there is one message per refused edit.
  Model.SetText(TFieldId::FromMax, "1x");
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], std::make_pair(kMaxMessage, std::string("整数エラー")));
  EXPECT_EQ(Model.InputError, 1);
  EXPECT_EQ(Model.From().PreEnd, before);
  Model.SetText(TFieldId::FromMax, "99999999999");
  EXPECT_EQ(Messages.size(), 2u);
}

TEST_F(SequenceModelTest, BadNumberShowsOneMessageAndKeepsBothPreviews) {
  StartUp();
  const std::string fromEnd = Model.From().PreEnd;
  const std::string toEnd = Model.To().PreEnd;
  // A lone sign is refused, and neither preview nor the linked To start moves.
  Model.SetText(TFieldId::FromStart, "-");
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], std::make_pair(kIntegerMessage, std::string("整数エラー")));
  EXPECT_EQ(Model.InputError, 1);
  EXPECT_EQ(Model.From().PreEnd, fromEnd);
  EXPECT_EQ(Model.To().PreEnd, toEnd);
  EXPECT_EQ(Model.To().Start, "1");  // the link stopped with the preview

  // A valid edit clears InputError without a message, and the link and preview take the new value.
  Model.SetText(TFieldId::FromStart, "-5");
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Model.InputError, 0);
  EXPECT_EQ(Model.To().Start, "-5");
  EXPECT_EQ(Model.From().PreStart, std::string(kDefaultFromDir) + "-5.html");
}

// FieldError says, without reporting, what the side handlers report for a text.
TEST(SequenceModelFieldError, AgreesWithTheHandlers) {
  const struct {
    TFieldId Field;
    const char* Text;
    const std::string* Message;  // nullptr: accepted
  } cases[] = {
      {TFieldId::FromStart, "12", nullptr},
      {TFieldId::FromStart, "", nullptr},
      {TFieldId::FromStart, "1x", &kIntegerMessage},
      {TFieldId::ToEnd, "99999999999", &kIntegerMessage},
      {TFieldId::ToStart, "-", &kIntegerMessage},
      {TFieldId::FromMax, "無制限", nullptr},
      {TFieldId::FromMax, "1", nullptr},
      {TFieldId::ToMax, "", nullptr},
      {TFieldId::ToMax, "abc", &kMaxMessage},
      {TFieldId::FromMax, "10.5", &kMaxMessage},
      {TFieldId::FromFile, "1x", nullptr},
      {TFieldId::ToDir, "-", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " in field " + std::to_string(static_cast<int>(c.Field)));
    // Each case compares the static prediction with a fresh default model fed the same text, so
    // FieldError and SetText must refuse the same inputs with the same text. File and folder
    // fields are never refused.
    const std::optional<TFieldError> error = TSequenceModel::FieldError(c.Field, c.Text);
    ASSERT_EQ(error.has_value(), c.Message != nullptr);
    TSequenceModel model;
    std::vector<std::string> reported;
    model.SetMessageHandler(
        [&](const std::string& text, const std::string&) { reported.push_back(text); });
    model.SetText(c.Field, c.Text);
    if (error) {
      EXPECT_EQ(error->Text, *c.Message);
      EXPECT_EQ(std::string(error->Caption), "整数エラー");
      EXPECT_EQ(reported, std::vector<std::string>{*c.Message});
    } else {
      EXPECT_EQ(reported, std::vector<std::string>{});
    }
  }
}

TEST_F(SequenceModelTest, AutoSlashAndAmpersandsInNames) {
  Options.AutoSlash = false;
  StartUp();
  Model.SetText(TFieldId::FromDir, "http://h/a&b");
  EXPECT_EQ(Model.From().PreStart, "http://h/a&b1.html");
  Options.AutoSlash = true;
  Model.SetOptions(Options);
  // FromChange redraws the From preview under the options just set. The "&" passes through
  // unchanged.
  Model.FromChange();
  EXPECT_EQ(Model.From().PreStart, "http://h/a&b/1.html");
}

// After an option changes the previews follow it; To fields a job gave values of
// their own although they are linked keep them.
TEST_F(SequenceModelTest, OptionsChangedRedrawsWithoutCopyingLinks) {
  StartUp();
  Model.SetText(TFieldId::FromDir, "http://h/d");
  Model.SetText(TFieldId::ToFile, "x*.bin");
  Model.SetText(TFieldId::ToStart, "11");
  Options.AutoSlash = false;
  Model.SetOptions(Options);
  // OptionsChanged redraws both previews under the new options but keeps the file and start typed
  // into To while the links are on.
  Model.OptionsChanged();
  EXPECT_EQ(Model.From().PreStart, "http://h/d1.html");
  EXPECT_EQ(Model.To().File, "x*.bin");
  EXPECT_EQ(Model.To().Start, "11");
  EXPECT_EQ(Model.To().PreStart, "x11.bin");
  Options.NumPack = true;
  Model.SetOptions(Options);
  Model.OptionsChanged();
  EXPECT_EQ(Model.To().PreEnd, "x110.bin（参考値）");
}

TEST_F(SequenceModelTest, ValidationBeforeARun) {
  // Normalizing turns the empty From end into 0, so 1..'' fails the range check. Equal start and
  // end pass; only a start above its end is refused.
  struct Case {
    const char *fromStart, *fromEnd, *toStart, *toEnd;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"1", "1", "1", "1", nullptr},
      {"1", "", "1", "1", "Fromの始点を、終点より小さい数値にしてください。"},
      {"10", "5", "1", "100", "Fromの始点を、終点より小さい数値にしてください。"},
      {"1", "5", "9", "2", "Toの始点を、終点より小さい数値にしてください。"},
      {"x", "y", "1", "1", kIntegerMessage.c_str()},
      {"1", "12345678901", "1", "1", kIntegerMessage.c_str()},
  };
  Options.NumSync = false;
  Options.NumPack = true;  // so the To end is typed, not derived
  for (const Case& c : cases) {
    TSequenceModel model(Options);
    std::vector<std::string> shown;
    model.SetText(TFieldId::FromStart, c.fromStart);
    model.SetText(TFieldId::FromEnd, c.fromEnd);
    model.SetText(TFieldId::ToStart, c.toStart);
    model.SetText(TFieldId::ToEnd, c.toEnd);
    // The handler is installed after the fields are set, so messages from the bad texts typed
    // above are not counted. InputError is reset for the same reason.
    model.SetMessageHandler(
        [&](const std::string& text, const std::string&) { shown.push_back(text); });
    model.InputError = 0;
    model.NormalizeNumberFields();
    model.CheckFileInt();
    // The range check runs only when every field parsed. Two unparsable fields still give a single
    // integer message.
    if (model.InputError == 0) model.CheckFileValue();
    const std::string label =
        std::string(c.fromStart) + ".." + c.fromEnd + " / " + c.toStart + ".." + c.toEnd;
    if (c.message) {
      ASSERT_EQ(shown.size(), 1u) << label;
      EXPECT_EQ(shown.back(), c.message) << label;
      EXPECT_EQ(model.InputError, 1) << label;
    } else {
      EXPECT_TRUE(shown.empty()) << label;
      EXPECT_EQ(model.InputError, 0) << label;
    }
  }
}

TEST_F(SequenceModelTest, NormalizeFillsEmptyFieldsAndCascades) {
  StartUp();
  Model.SetText(TFieldId::FromEnd, "");
  EXPECT_EQ(Model.To().End, "");
  // Normalizing writes 0 into the empty From end, and the link carries that 0 into To end too.
  Model.NormalizeNumberFields();
  EXPECT_EQ(Model.From().End, "0");
  EXPECT_EQ(Model.To().End, "0");  // linked by the cascade
}

TEST_F(SequenceModelTest, ProgrammaticSetOfSameTextRunsNothing) {
  StartUp();
  int changes = 0;
  Model.SetChangedHandler([&] { ++changes; });
  // Setting a field or the depth to the value it already holds fires no changed handler.
  Model.SetText(TFieldId::FromFile, Model.From().File);
  Model.SetDepth(TSide::From, Model.Depth(TSide::From));
  EXPECT_EQ(changes, 0);
}

TEST_F(SequenceModelTest, LinksAppliedOnceAfterOptionsConfirmed) {
  Options.FileSync = false;
  Options.NumSync = false;
  StartUp();
  Model.SetText(TFieldId::ToFile, "x*.bin");
  Model.SetText(TFieldId::ToStart, "500");
  Options.FileSync = true;
  Options.NumSync = true;
  Model.SetOptions(Options);
  // With the sync options back on, this call copies From's file, start and end over the values
  // typed into To and disables the linked inputs.
  Model.EnableToFieldsWithLinks();
  EXPECT_EQ(Model.To().File, "*.html");
  EXPECT_EQ(Model.To().Start, "1");
  EXPECT_EQ(Model.To().End, "100");
  EXPECT_FALSE(Model.ToFileEnabled());
  EXPECT_FALSE(Model.ToStartEnabled());
}

// The word for no folders is stored in Japanese whatever the language, and read in
// either.
TEST(MaxField, UnlimitedIsStoredAsTheJobFilesWord) {
  const struct {
    const char* Typed;
    const char* Stored;
    bool Refused;
  } cases[] = {
      {"Unlimited", "無制限", false},
      {"UNLIMITED", "無制限", false},
      {"unlimited", "無制限", false},
      {"無制限", "無制限", false},
      {"10", "10", false},
      {"", "", false},
      {"unlimit", "unlimit", true},
      {"unlimited ", "unlimited ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    // Any casing of Unlimited, and the Japanese word itself, is stored as the Japanese word. Other
    // texts are stored as typed, even those FieldError refuses.
    EXPECT_EQ(MaxFieldTyped(c.Typed), c.Stored);
    TSequenceModel model;
    model.SetText(TFieldId::ToMax, "5");
    model.SetText(TFieldId::ToMax, c.Typed);
    EXPECT_EQ(model.To().Max, c.Stored);
    EXPECT_EQ(TSequenceModel::FieldError(TFieldId::FromMax, c.Typed).has_value(), c.Refused);
  }
  EXPECT_EQ(MaxFieldShown("無制限"), "無制限");
  EXPECT_EQ(MaxFieldShown("20"), "20");
  // In English only the unlimited word is shown translated, and typing the shown word back stores
  // the Japanese one.
  const testing::TLanguageScope english(TLanguage::English);
  EXPECT_EQ(MaxFieldShown("無制限"), "Unlimited");
  EXPECT_EQ(MaxFieldShown("20"), "20");
  EXPECT_EQ(MaxFieldTyped(MaxFieldShown("無制限")), "無制限");
}

}  // namespace
}  // namespace pellora
