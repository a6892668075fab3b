// What stops a text from going into a field of the task table, in words a
// user understands: the field is named by its caption in the editor and the
// message says what to do.
//
// Two things can stop it: a database still in the old 8-bit form (Western
// European letters only) holding a character it has no place for, and a
// text longer than its field. Both are refused, never cut or changed: a
// task is stored as typed or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/store/schema.h"

namespace plenara {

// The caption of a task table's text field in the editor ("Task", "Sub
// task", "Note", "Category", "Link"); empty for the fields no user types.
std::string_view FieldCaption(std::string_view field);

// Characters as the database counts them (UTF-16 code units: a character
// beyond the Basic Multilingual Plane, as most emoji, counts two).
size_t StoredLength(std::string_view utf8);

// The reason `text` (UTF-8) cannot go into `field` of type `type` and size
// `size` (characters; 0 for a memo), or nothing when it can. Only the fields
// with a caption are judged; the others' texts are the program's own.
std::optional<std::string> TextRefusal(std::string_view field, TVdbDataType type, int32_t size,
                                       std::string_view text);

// The longest head of `text` (UTF-8) that holds at most `size` UTF-16 code
// units and ends between two user-perceived characters: a surrogate pair,
// a letter with its combining marks, an emoji with its skin tone or joined
// sequence are kept whole or left out whole.
std::string HeadThatFits(std::string_view text, int32_t size);

}  // namespace plenara
