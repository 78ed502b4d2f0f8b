#pragma once

#include <functional>
#include <string>

namespace pellora {

struct TSettings;
class TSequenceModel;

// How the start of a run talks to the user.
struct TStartDialogs {
  // A plain message with an OK button.
  std::function<void(const std::string& text, const std::string& caption)> Message;
  // A Yes/No question with the exclamation icon; true for Yes.
  std::function<bool(const std::string& text, const std::string& caption)> AskYesNo;
};

// The checks before a run, in order: empty number fields become "0", the number
// fields must be integers and each start must not exceed its end (the model
// reports those through its own message handler), the requests must be ones that
// can be sent (RequestInputErrors: the first is reported), the To base folder must
// be given, and a missing one is offered for creation with all its parents. Sets
// the model's InputError; true when the run may start.
bool PrepareRunStart(TSequenceModel& model, const TSettings& settings,
                     const TStartDialogs& dialogs);

}  // namespace pellora
