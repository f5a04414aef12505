#pragma once
// The readers every configuration key goes through, over any ProfileSource, with the updater's
// missing-key rule. No Win32: the updater reads through the platform, qwpack through its own
// copy of the file, and both get the same values, results and messages.
#include <cstddef>
#include <cstdint>

#include "config/profile_source.h"

// Where the configuration's messages go. The updater shows each one as a modal box captioned
// "INSTCMMN"; qwpack collects them.
class SetupMessages {
 public:
  virtual void ShowSetupError(const char* text) = 0;
  // A key found absent or empty while silentMissingKeys was set: the updater shows nothing.
  virtual void MissedSilently(const char* /*section*/, const char* /*key*/) {}

 protected:
  ~SetupMessages() = default;
};

class ProfileReader {
 public:
  // fileLabel names the file in the missing-key message ("SETUP.INI"); null: the section does.
  // silentMissingKeys is the process's flag: while it is 0 a missing key is reported.
  constexpr ProfileReader(const ProfileSource& file, const char* fileLabel,
                          std::int32_t& silentMissingKeys, SetupMessages& messages)
      : file_(file), fileLabel_(fileLabel), silent_(silentMissingKeys), messages_(messages) {}

  // True when the key has a non-empty value (see ProfileSource::Read). Otherwise, while not
  // silent, shows "<label> : <key> キーが存在しません" (label: the file's, else the section).
  bool ReadString(const char* section, const char* key, char* value, std::size_t capacity) const;
  // ReadString into 20 bytes, then a signed decimal (ParseDecimalInt32); out untouched on false.
  bool ReadInt(const char* section, const char* key, std::int32_t* out) const;

  // From here on no missing key is reported (the flag is only ever set).
  void SetSilent() const { silent_ = 1; }
  SetupMessages& messages() const { return messages_; }

 private:
  const ProfileSource& file_;
  const char* fileLabel_;
  std::int32_t& silent_;
  SetupMessages& messages_;
};
