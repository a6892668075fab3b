// Reading an iCalendar file's text into its components (RFC 5545, section 3):
// the lines unfolded, each content line split into its name, parameters and
// value, BEGIN and END matched, and every line numbered as it stands in the
// file, so that what is wrong can be shown where it is.
//
// The reader checks the form only: that the file is UTF-8 text, that every
// line is a content line, that the components nest and close and that the
// file holds calendars and nothing else. What the values mean is the
// importer's to judge.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/store/errors.h"

namespace plenara::ics {

struct ContentLine {
  // The line of the file where it begins (from 1).
  int line = 0;
  // Upper case.
  std::string name;
  // Names in upper case; values with their quotes taken off.
  std::vector<std::pair<std::string, std::vector<std::string>>> params;
  // As written, escapes and all.
  std::string value;

  // The first value of the parameter `name` (upper case); nullptr when the
  // line has no such parameter.
  const std::string* Param(std::string_view name) const;
  // The line as iCalendar writes it (unfolded).
  std::string Text() const;
};

struct IcsComponent {
  // Upper case: VCALENDAR, VTODO, VEVENT, VALARM, VTIMEZONE, ...
  std::string name;
  int begin_line = 0;
  int end_line = 0;
  std::vector<ContentLine> properties;
  std::vector<IcsComponent> children;

  // The first property named `name` (upper case), or nullptr.
  const ContentLine* First(std::string_view name) const;
  std::vector<const ContentLine*> All(std::string_view name) const;
  // The component as iCalendar writes it (unfolded, lines ending CR LF).
  std::string Text() const;
};

// A file that cannot be read or imported: what() is the whole explanation,
// naming the line and the item; line() is that line.
class IcsError : public AppError {
 public:
  IcsError(int line, const std::string& message) : AppError(message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// The component as a file holds it: each line folded after at most 75
// octets (never inside a character) and ended with CR LF.
std::string FoldedText(const IcsComponent& component);

// The calendars of the file, in order.
std::vector<IcsComponent> ReadCalendars(std::string_view bytes);

// A TEXT value with its escapes resolved (\\ \; \, \n \N).
std::string UnescapeText(std::string_view value);
// A TEXT value as iCalendar writes it: backslashes, semicolons and commas
// escaped, line breaks as \n.
std::string EscapeText(std::string_view text);
// A list of TEXT values (CATEGORIES): split at the commas that are not
// escaped, each resolved.
std::vector<std::string> SplitTextList(std::string_view value);

// How a component is named in messages: `the to-do "Buy milk" (line 12)`.
std::string Describe(const IcsComponent& component);

}  // namespace plenara::ics
