// The stored user-interface language: 0 English, 1 Simplified Chinese,
// 2 Japanese, kept per user in the program's settings as "Language".
#pragma once

#include <cstdint>

// The stored value, or 0 when nothing (or nothing readable) is stored.
std::int32_t ReadLanguageSetting();
// Stores `language`; false when the settings could not be written.
bool WriteLanguageSetting(std::uint8_t language);
