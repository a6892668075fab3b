// The help pages' context numbers: F1 opens the page of the control that has
// the focus (or of the nearest window or control around it that has one).
#pragma once

namespace plenara::help {

inline constexpr int kContents = 0;
inline constexpr int kToggleView = 2;
inline constexpr int kTaskButtons = 10;  // add, edit and remove
inline constexpr int kEditor = 20;
inline constexpr int kPriorities = 25;
inline constexpr char kPrioritiesKeyword[] = "Priorities";
inline constexpr int kReports = 90;
inline constexpr int kEditorNote = 101;
inline constexpr int kDayGrid = 102;
inline constexpr int kCategoryView = 103;

}  // namespace plenara::help
