// Number texts of the result grids: thousands separators for counts and
// rates, and the way back to a number from such a text.
#pragma once

#include <QString>

// Inserts "," every three digits of the integer part of a number text: a
// text whose third character from the end is "." keeps its last three
// characters as the fraction; a leading sign stays in front. 1234567 gives
// 1,234,567; 1234.50 gives 1,234.50; 999 stays 999.
QString FormatThousands(const QString& text);

// The number at the start of a grid text with its "," separators left out
// ("1,488,095" is 1488095); 0 when the text starts with no number.
double ParseGroupedNumber(const QString& text);
