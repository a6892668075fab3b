/*
 * Builds the refusal messages for the editor's text fields. TextRefusal finds the field's caption
 * first and judges only captioned fields, then tests the 8-bit conversion for dtString and dtMemo
 * before the length for dtString and dtWideString with a size. Lengths are UTF-16 units from
 * StoredLength, and Quoted shortens long texts through HeadThatFits.
 */
#include "app/store/text_limits.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <array>
#include <utility>

#include "data/code_page.h"

namespace plenara {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCaptions = {{
    {"Title", "Task"},
    {"SubTitle", "Sub task"},
    {"Note", "Note"},
    {"Category", "Category"},
    {"Hyperlink", "Link"},
}};

// ASCII-only, case-blind comparison: adding 32 lowers 'A' to 'Z', so "title" matches "Title".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A long text is named by its head only.
std::string Quoted(std::string_view text) {
  constexpr int32_t kShown = 40;
  // Texts of 40 UTF-16 units or fewer are quoted whole; longer ones as their head plus "...".
  if (StoredLength(text) <= kShown) return "\"" + std::string(text) + "\"";
  return "\"" + HeadThatFits(text, kShown) + "...\"";
}

}  // namespace

std::string_view FieldCaption(std::string_view field) {
  for (const auto& [name, caption] : kCaptions) {
    if (SameName(name, field)) return caption;
  }
  // An empty view means the field has no caption, and TextRefusal then judges nothing.
  return {};
}

size_t StoredLength(std::string_view utf8) {
  return static_cast<size_t>(
      QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).size());
}

std::optional<std::string> TextRefusal(std::string_view field, TVdbDataType type, int32_t size,
                                       std::string_view text) {
  const std::string_view caption = FieldCaption(field);
  if (caption.empty()) return std::nullopt;
  const std::string name = "The " + std::string(caption);
  if (type == dtString || type == dtMemo) {
    std::string bad;
    // On failure `bad` receives the character that could not be converted, and the message names
    // it twice.
    if (!vdb::data::Utf8ToAnsi(text, &bad)) {
      return name + " " + Quoted(text) + " holds the character \"" + bad +
             "\", which this database cannot store: it still keeps its texts in the old 8-bit "
             "form, which has only Western European letters. Close Plenara and start it again "
             "to change the database to the form that holds every language (a backup is made "
             "first); until then, leave \"" +
             bad + "\" out.";
    }
  }
  // Memos pass size 0 and are never length-checked; for example, 19 letters and one emoji count 21
  // units, over a Category size of 20.
  if ((type == dtString || type == dtWideString) && size > 0) {
    const size_t length = StoredLength(text);
    if (length > static_cast<size_t>(size)) {
      std::string what = "Shorten it";
      // Only Task and Sub task get the hint to move the rest into the Note.
      if (caption == "Task" || caption == "Sub task") what += ", and put the rest in the Note";
      return name + " holds at most " + std::to_string(size) + " characters; " + Quoted(text) +
             " has " + std::to_string(length) + ". " + what + ".";
    }
  }
  return std::nullopt;
}

std::string HeadThatFits(std::string_view text, int32_t size) {
  const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // The whole text fits, so it comes back unchanged.
  if (all.size() <= size) return std::string(text);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, all);
  qsizetype end = 0;
  // toNextBoundary answers -1 past the end; the loop keeps the last boundary not beyond size. For
  // "ab😀" at size 3 the boundaries are 1, 2 and 4, so end stays 2.
  for (qsizetype at = graphemes.toNextBoundary(); at >= 0 && at <= size;
       at = graphemes.toNextBoundary()) {
    end = at;
  }
  // Cutting at a grapheme boundary never splits a surrogate pair or separates a mark from its
  // letter.
  return all.left(end).toStdString();
}

}  // namespace plenara
