#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/download/run_host.h"

namespace pellora::testing {

// A host without a GUI thread that records what the run shows and asks.
class TRecordingHost : public TRunHost {
 public:
  TRunFields Fields;
  std::deque<TErrorChoice> Answers;
  std::vector<std::string> Asked;
  std::vector<std::string> AskedReasons;
  std::vector<std::pair<std::string, std::string>> Messages;  // caption, text
  std::vector<TRunIcon> Icons;
  std::vector<TStepResult> Steps;
  std::vector<std::string> ShownUrls;
  std::string LastHeader, LastBody;
  int64_t GaugeMin = 0, GaugeMax = 0, GaugePos = 0;
  bool Closed = false;
  bool KeysNamed = false;  // answers NamesSettingKeys as a host without options dialog

  std::function<void()> OnIdle;
  std::function<void(const TStepResult&)> OnStep;
  std::vector<TRetryNotice> Retries;

  // Posted calls wait for the next synchronized one, as in a window that is slow to
  // catch up with the run.
  bool PostsLate = false;
  std::vector<std::function<void()>> Late;

  void Synchronize(const std::function<void()>& call) override {
    for (const auto& late : std::exchange(Late, {})) late();
    call();
  }
  void Post(std::function<void()> call) override {
    if (PostsLate) {
      Late.push_back(std::move(call));
    } else {
      call();
    }
  }
  void Idle() override {
    if (OnIdle) OnIdle();
  }
  // A test's OnIdle looks at what nobody tells the run of (the server's log).
  std::chrono::milliseconds PollInterval() const override {
    return OnIdle ? std::chrono::milliseconds(10) : std::chrono::milliseconds(0);
  }
  void ShowRetry(const TRetryNotice& notice) override { Retries.push_back(notice); }
  void ShowTransferProgress(const TTransferProgress& progress) override {
    Progress.push_back(progress);
  }
  std::vector<TTransferProgress> Progress;
  bool NamesSettingKeys() const override { return KeysNamed; }
  TRunFields ReadFields() override { return Fields; }
  void SetStartCaption(const std::string&) override {}
  void SetGaugeRange(int64_t minimum, int64_t maximum) override {
    GaugeMin = minimum;
    GaugeMax = maximum;
  }
  void SetGaugePosition(int64_t position) override { GaugePos = position; }
  void ShowCurrentFile(const std::string& url, const std::string&) override {
    ShownUrls.push_back(url);
  }
  void ShowReply(const std::string& header, const std::string& body) override {
    LastHeader = header;
    LastBody = body;
  }
  TErrorChoice AskAfterMissingFile(const std::string& url, const std::string& reason) override {
    Asked.push_back(url);
    AskedReasons.push_back(reason);
    if (Answers.empty()) return TErrorChoice::Skip;
    const TErrorChoice answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& text, const std::string& caption, TRunIcon icon) override {
    Messages.emplace_back(caption, text);
    Icons.push_back(icon);
  }
  void CloseProgress() override { Closed = true; }
  void StepFinished(const TStepResult& result) override {
    Steps.push_back(result);
    if (OnStep) OnStep(result);
  }
};

}  // namespace pellora::testing
