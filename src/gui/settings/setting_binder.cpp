/*
 * Implements the binder. Each Bind looks up the key's row in the key table and checks that the
 * row's target is a member pointer of the control's value type. It then names the control after
 * the key and appends a pair of closures that copy that member into the control and back. Load and
 * Store simply run every pair in binding order against the record they are given.
 */
#include "gui/settings/setting_binder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <stdexcept>
#include <string>

#include "core/settings/settings.h"
#include "core/settings/settings_keys.h"
#include "gui/app/spin_edit.h"

namespace pellora {

namespace {

// The row of `key`, whose option must be a field of the record of type T.
template <typename T>
const TSettingKey& RowOf(const char* key) {
  // A key missing from the table is a programming error, so it throws at bind time rather than
  // failing silently later.
  const TSettingKey* row = FindSettingKey(key);
  if (row == nullptr) throw std::logic_error(std::string("no setting key ") + key);
  // Target is a variant of member pointers; checking the alternative here means the std::get in
  // FieldOf can never throw bad_variant_access.
  if (!std::holds_alternative<T TSettings::*>(row->Target)) {
    throw std::logic_error(std::string("setting key ") + key + " is not of its control's kind");
  }
  return *row;
}

template <typename T>
T TSettings::*FieldOf(const TSettingKey& row) {
  return std::get<T TSettings::*>(row.Target);
}

}  // namespace

QCheckBox* TSettingBinder::Bind(QCheckBox* box, const char* key) {
  const auto flag = FieldOf<bool>(RowOf<bool>(key));
  box->setObjectName(QString::fromLatin1(key));
  // The closures capture the raw control pointer, so the control must still exist whenever Load or
  // Store runs.
  Bindings.push_back({[box, flag](const TSettings& settings) { box->setChecked(settings.*flag); },
                      [box, flag](TSettings& settings) { settings.*flag = box->isChecked(); }});
  return box;
}

TCSpinEdit* TSettingBinder::Bind(TCSpinEdit* field, const char* key) {
  const TSettingKey& row = RowOf<int32_t>(key);
  const auto integer = FieldOf<int32_t>(row);
  field->setObjectName(QString::fromLatin1(key));
  // The field takes the key's Minimum and Maximum, so a value outside them cannot be entered or
  // shown unclamped.
  field->setRange(row.Minimum, row.Maximum);
  Bindings.push_back(
      {[field, integer](const TSettings& settings) { field->setValue(settings.*integer); },
       [field, integer](TSettings& settings) {
         // interpretText parses the text being edited so that value() includes digits typed but
         // not yet committed by a focus change.
         field->interpretText();
         settings.*integer = field->value();
       }});
  return field;
}

QLineEdit* TSettingBinder::Bind(QLineEdit* edit, const char* key) {
  const auto text = FieldOf<std::string>(RowOf<std::string>(key));
  edit->setObjectName(QString::fromLatin1(key));
  Bindings.push_back(
      {[edit, text](const TSettings& settings) {
         edit->setText(QString::fromStdString(settings.*text));
       },
       [edit, text](TSettings& settings) { settings.*text = edit->text().toStdString(); }});
  return edit;
}

QComboBox* TSettingBinder::Bind(QComboBox* combo, const char* key) {
  const auto integer = FieldOf<int32_t>(RowOf<int32_t>(key));
  combo->setObjectName(QString::fromLatin1(key));
  Bindings.push_back({[combo, integer](const TSettings& settings) {
                        // findData gives -1 when no item carries the stored value; for example, a
                        // stored 7 with items holding 0 and 1 leaves the current item unchanged.
                        const int index = combo->findData(settings.*integer);
                        if (index >= 0) combo->setCurrentIndex(index);
                      },
                      [combo, integer](TSettings& settings) {
                        // An empty combo has index -1; the option then keeps its previous value
                        // instead of taking a null QVariant's 0.
                        if (combo->currentIndex() >= 0) {
                          settings.*integer = combo->currentData().toInt();
                        }
                      }});
  return combo;
}

void TSettingBinder::Load(const TSettings& settings) const {
  for (const TBinding& binding : Bindings) binding.Load(settings);
}

void TSettingBinder::Store(TSettings& settings) const {
  for (const TBinding& binding : Bindings) binding.Store(settings);
}

}  // namespace pellora
