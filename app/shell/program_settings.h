// The program's settings, kept per user: the user-interface language
// ("Language": 0 English, 1 Simplified Chinese, 2 Japanese) and the maker's
// web site that the Help menu opens ("MakerWebSite").
#pragma once

#include <QString>

#include <cstdint>

// The stored value, or 0 when nothing (or nothing readable) is stored.
std::int32_t ReadLanguageSetting();
// Stores `language`; false when the settings could not be written.
bool WriteLanguageSetting(std::uint8_t language);

// The maker's web site; the built-in address when none is set.
QString ReadMakerWebSite();
