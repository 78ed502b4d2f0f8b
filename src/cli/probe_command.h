#pragma once

namespace pellora {

struct TSettings;
class TSequenceModel;

// pellora-cli --probe: finds where the job's From run starts and ends (TRunProbe),
// prints what it found and the options that download that range (--first and
// --last for a job made from an address, else --set), and gives the exit status:
// 0 the end was found, 1 no file or no end, else as a run's. On a terminal a
// status line shows how far it has come; Ctrl-C, SIGTERM and SIGHUP stop it. The
// number fields are checked already.
int RunProbeCommand(const TSettings& settings, const TSequenceModel& model, bool fromAddress,
                    bool quiet);

}  // namespace pellora
