/*
 * Maps each setting to its field name, reads the four booleans of the table's first record, and
 * inverts one of them in place. Both ReadSettings and ToggleSetting call First() before touching
 * fields, so only the first record is ever read or changed. ToggleSetting keeps Edit and Post
 * inside one try, so a failed post cancels the edit before the error goes on.
 */
#include "app/store/settings.h"

namespace plenara {

std::string_view SettingFieldName(SettingField field) {
  switch (field) {
    case SettingField::kShowHints:
      return "ShowHints";
    case SettingField::kShowTips:
      return "ShowTips";
    case SettingField::kExpandTree:
      return "ExpandTree";
    case SettingField::kShownNodes:
      return "ShownNodes";
  }
  // Reached only for a value outside the four enumerators, since the switch returns for each of
  // them.
  return "ShowHints";
}

SettingsRecord ReadSettings(Dataset& settings) {
  SettingsRecord r;
  settings.First();
  // On an empty table `r` keeps its defaults, so every setting reads false.
  if (settings.Eof()) return r;
  r.show_hints = settings.FieldByName("ShowHints").AsBoolean();
  r.show_tips = settings.FieldByName("ShowTips").AsBoolean();
  r.expand_tree = settings.FieldByName("ExpandTree").AsBoolean();
  r.shown_nodes = settings.FieldByName("ShownNodes").AsBoolean();
  return r;
}

bool ToggleSetting(Dataset& settings, SettingField field) {
  settings.First();
  settings.Edit();
  try {
    Field& f = settings.FieldByName(SettingFieldName(field));
    const bool value = !f.AsBoolean();
    f.SetBoolean(value);
    settings.Post();
    return value;
  } catch (...) {
    // Cancel returns the dataset to browse state with the old value, which
    // AFailedToggleChangesNothing checks.
    settings.Cancel();
    throw;
  }
}

}  // namespace plenara
