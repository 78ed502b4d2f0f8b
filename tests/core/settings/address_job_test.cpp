#include "core/settings/address_job.h"

#include <gtest/gtest.h>

#include "core/settings/settings_file.h"

namespace pellora {
namespace {

// A new job, as a front-end starts one before it applies a job's lines.
struct TNewJob {
  TNewJob() {
    Model.EnableToFields();
    Model.FromChange();
    Model.ToChange();
  }
  TSettings Settings;
  TSequenceModel Model{Settings.SequenceOptions()};
};

// The job made from an address names the files the address's run names, on the
// From side as AddressRun does and on the To side in the To folder; the job file
// written from it gives the same job again, and a later From edit keeps the local
// names.
TEST(AddressJob, SetsBothSidesAndSurvivesTheJobFile) {
  const struct {
    std::string Address;
    TAddressJob Job;
    std::string ToFirst;
    std::string ToLast;
  } cases[] = {
      {"http://h/g/2023/img017.jpg",
       {0, 17, 120, "/out", std::nullopt},
       "/out/img017.jpg",
       "/out/img120.jpg"},
      // Files keep their names without the query; its number follows the name.
      {"http://h/view.php?id=7&s=l",
       {0, 7, 9, "/o", std::nullopt},
       "/o/view-7.php",
       "/o/view-9.php"},
      {"http://h/p5_v3.png", {0, 1, 4, "/o", std::nullopt}, "/o/p1_v3.png", "/o/p4_v3.png"},
      {"http://h/p5_v3.png", {1, 3, 4, "/o", "x*.bin"}, "/o/x3.bin", "/o/x4.bin"},
      {"http://h/g/2023/img017.jpg?size=l",
       {0, 17, 120, "", std::nullopt},
       "img017.jpg",
       "img120.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address);
    const TAddressSplit split = std::get<TAddressSplit>(SplitAddress(c.Address));
    const TAddressRun run = AddressRun(split, c.Job.Choice, c.Job.First, c.Job.Last);
    TNewJob made;
    ApplyAddressJob(split, c.Job, made.Settings, made.Model);
    TNewJob reopened;
    for (const std::string& line : SplitLines(MakeSettingsFileText(made.Settings, made.Model))) {
      ApplySettingsLine(line, reopened.Settings, reopened.Model);
    }
    for (const TNewJob* job : {&made, &reopened}) {
      EXPECT_EQ(job->Model.From().PreStart, run.First);
      EXPECT_EQ(job->Model.From().PreEnd, run.Last);
      EXPECT_EQ(job->Model.To().PreStart, c.ToFirst);
      EXPECT_EQ(job->Model.To().PreEnd, c.ToLast);
      EXPECT_EQ(job->Model.InputError, 0);
    }
    ApplySettingsLine("Fr_EndPoint = " + std::to_string(c.Job.Last + 1), made.Settings, made.Model);
    EXPECT_EQ(made.Model.To().PreStart, c.ToFirst);
    EXPECT_EQ(made.Model.ToFileEnabled(), !made.Settings.FileSync);
  }
}

}  // namespace
}  // namespace pellora
