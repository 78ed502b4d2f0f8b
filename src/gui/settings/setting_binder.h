#pragma once

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace pellora {

struct TSettings;
class TCSpinEdit;

// Controls of a form, each bound to one option of the table of keys: Load fills
// them from the option record in the order they were bound (a box set there runs
// its rules as a click does), Store copies them all back. A bound control is named
// after its key, and a spin field takes its key's range, so that the form clamps as
// a job file and the command line do.
class TSettingBinder {
 public:
  // Each returns the control. std::logic_error when the key is unknown or its
  // option is not of the control's kind.
  QCheckBox* Bind(QCheckBox* box, const char* key);
  TCSpinEdit* Bind(TCSpinEdit* field, const char* key);
  QLineEdit* Bind(QLineEdit* edit, const char* key);
  // An integer option shown as a choice: each item's data is the value it stands
  // for. A value no item stands for leaves the choice as it is.
  QComboBox* Bind(QComboBox* combo, const char* key);

  void Load(const TSettings& settings) const;
  // A value typed into a spin field counts even if the field still has the focus.
  void Store(TSettings& settings) const;

 private:
  struct TBinding {
    std::function<void(const TSettings&)> Load;
    std::function<void(TSettings&)> Store;
  };
  std::vector<TBinding> Bindings;
};

}  // namespace pellora
