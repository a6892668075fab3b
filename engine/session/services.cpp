/*
 * Keeps the session's last engine error as a negated code with a message, plus a source text and a
 * clamped position. Chooses text comparison between a loaded language driver and the built-in
 * Windows-1252 and UTF-16 rules. A driver is loaded by SetLanguageDriver and checked by
 * InstallDriver before its entries replace the built-in comparison. ReleaseLanguageDriver undoes
 * both.
 */
#include "engine/session/services.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/api/engine_messages.h"
#include "engine/files/fs/os_env.h"
#include "engine/session/text_compare.h"

namespace vdb {

TVdbServices::TVdbServices(int16_t session_number)
    : session_number_(session_number), variables_(std::make_unique<TVdbVariables>(this)) {
  SetTempDir(std::string());
  variables_->SetStack(&stack_);
}

TVdbServices::~TVdbServices() {
  // The variables may evaluate through the solver while they go.
  variables_.reset();
  solver_.reset();
  coder_.reset();
}

void TVdbServices::ReportError(int16_t code, const std::string& argument) {
  // The code is kept negated, so LastError answers -37 for code 37. The message is rebuilt from
  // empty on every report, so codes below 1 or from 162 to 999 leave it empty.
  last_error_ = static_cast<int16_t>(-code);
  last_message_.clear();
  if (code >= 1 && code <= 161) {
    last_message_ = FormatEngineMessage(code, argument);
  } else if (code >= 1000) {
    int16_t negative = static_cast<int16_t>(-code);
    if (user_message_) {
      last_message_ = user_message_(negative).substr(0, 255);
    } else {
      last_message_ =
          "Error " + std::to_string(negative) + " (GetUserErrMsg callback not available).";
    }
  }
}

void TVdbServices::ReportMessage(int16_t code, const std::string& message) {
  last_error_ = static_cast<int16_t>(-code);
  last_message_ = message;
}

void TVdbServices::ReportErrorAt(int16_t code, const std::u16string& source, int position) {
  positioned_code_ = code;
  positioned_source_ = source;
  // Each tab becomes one space, so the source keeps its length and a position still points at the
  // same character.
  std::replace(positioned_source_.begin(), positioned_source_.end(), u'\t', u' ');
  int length = static_cast<int>(positioned_source_.size());
  // The position is first capped at the source length, then clamped into int16_t. With a
  // 7-character source, position 99 becomes 7.
  positioned_position_ =
      static_cast<int16_t>(std::clamp(std::min(position, length), -32768, 32767));
  error_position_ = positioned_position_;
  ReportError(code, object_name_);
  variables_->SetSystemError(code);
}

void TVdbServices::SetPositionedError(int16_t code, const std::string& object_name, bool force,
                                      const std::u16string& source, int position) {
  // Unless forced, a positioned code already kept wins, and the call returns before even the
  // object name changes.
  if (!force && positioned_code_ != 0) return;
  SetObjectName(object_name);
  if (code != 0) {
    ReportErrorAt(code, source, position);
  } else {
    positioned_code_ = 0;
    positioned_source_ = source;
    positioned_position_ = static_cast<int16_t>(position);
  }
}

void TVdbServices::ClearError() {
  last_error_ = 0;
  last_message_.clear();
}

int16_t TVdbServices::InstallDriver(const std::string& name, const TVdbDriverEntries& entries) {
  if (entries.get_version == nullptr || entries.compare_l == nullptr ||
      entries.compare_w == nullptr || entries.get_version() <= 599) {
    ReportError(138, name);
    return -138;
  }
  char a = 'a';
  char b = 'b';
  char16_t wa = u'a';
  char16_t wb = u'b';
  // As a self-test, each comparison of "a" with "b" must answer -1 or more. A lower value is
  // refused with -159, and nothing is installed.
  if (entries.compare_l(&a, &b, 1, 1, 0) < -1 || entries.compare_w(&wa, &wb, 1, 1, 0) < -1) {
    ReportError(159, name);
    return -159;
  }
  driver_name_ = name;
  driver_ = entries;
  return 0;
}

int16_t TVdbServices::SetLanguageDriver(const std::string& name) {
  // The same name answers 0 without loading, including "*" while no driver is held.
  if (name == driver_name_) return 0;
  // Any name other than "*" means a driver is held, so a different one is refused with -147 until
  // ReleaseLanguageDriver.
  if (driver_name_ != "*") {
    ReportError(147, name);
    return -147;
  }
  if (name.empty()) {
    driver_name_.clear();
    return 0;
  }
  TVdbDriverEntries entries;
  if (!driver_library_.Load(name, entries)) {
    ReportError(138, name);
    return -138;
  }
  int16_t result = InstallDriver(name, entries);
  // When the checks fail, the library is closed again and driver_ and driver_name_ stay as they
  // were.
  if (result != 0) driver_library_.Release();
  return result;
}

int16_t TVdbServices::TestLanguageDriver(const std::string& name) {
  int16_t result = SetLanguageDriver(name);
  if (result == 0) ReleaseLanguageDriver();
  return result;
}

void TVdbServices::ReleaseLanguageDriver() {
  // The entries are cleared before the library is closed, so no comparison calls into an unloaded
  // library.
  driver_ = TVdbDriverEntries{};
  driver_library_.Release();
  driver_name_ = "*";
}

int TVdbServices::CompareText(const char* a, size_t a_len, const char* b, size_t b_len,
                              int flags) const {
  if (driver_.compare_l != nullptr) {
    // The lengths go in the order the entry point declares them, b's before a's. The answer is
    // reduced to its sign, and only the two low flag bits are passed on.
    int r = driver_.compare_l(a, b, static_cast<int32_t>(b_len), static_cast<int32_t>(a_len),
                              flags & 3);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  return CompareText1252(a, a_len, b, b_len, flags);
}

int TVdbServices::CompareWideText(const char16_t* a, size_t a_len, const char16_t* b, size_t b_len,
                                  int flags) const {
  if (driver_.compare_w != nullptr) {
    int r = driver_.compare_w(a, b, static_cast<int32_t>(b_len), static_cast<int32_t>(a_len),
                              flags & 3);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  return CompareTextUtf16(a, a_len, b, b_len, flags);
}

std::string TVdbServices::HighText(size_t length) {
  return std::string(length, static_cast<char>(254));
}

std::u16string TVdbServices::HighWideText(size_t length) {
  // U+10FFFF, the last character, in pairs of code units; an odd length
  // ends in U+FFFF.
  std::u16string high;
  high.reserve(length);
  // Each pass appends the surrogate pair of U+10FFFF while two units remain. For length 5 that is
  // two pairs and then U+FFFF; length 0 gives empty text.
  for (size_t i = 0; i + 1 < length; i += 2) high += u"\U0010FFFF";
  if (high.size() < length) high.push_back(u'\uFFFF');
  return high;
}

void TVdbServices::SetTempDir(const std::string& dir) {
  temp_dir_ = dir;
  if (temp_dir_.empty()) {
    std::error_code ec;
    temp_dir_ = std::filesystem::temp_directory_path(ec).string();
    // A failed or empty answer from the system falls back to "/tmp", so temp_dir_ is never empty
    // when its last character is read.
    if (ec || temp_dir_.empty()) temp_dir_ = "/tmp";
  }
  if (temp_dir_.back() != '/') temp_dir_.push_back('/');
}

void TVdbServices::DrawInstanceNumber() {
  instance_number_ = static_cast<int32_t>(VdbEnv().Random(2147483647u));
  instance_text_ = std::to_string(instance_number_);
}

void TVdbServices::SetSolver(std::unique_ptr<TVdbSolver> solver) {
  solver_ = std::move(solver);
  variables_->SetSolver(solver_.get());
}

}  // namespace vdb
