// Numbers in the texts of edit fields: read the way the C library reads
// them, written the way printf writes them, in the "C" locale whatever the
// program's locale.
#pragma once

#include <QString>
#include <QStringView>

// The number at the start of `text` as the C library's string-to-double
// conversion reads it in the "C" locale: leading blanks, an optional sign,
// digits with an optional '.', an optional exponent that counts only when
// digits follow it; the rest of the text is ignored. Text that does not begin
// with a number gives 0 (also "inf", "nan" and hexadecimal forms, which the
// pages never accept). A number beyond the double range gives an infinity
// with its sign, one too small for it 0.
double LeadingNumber(QStringView text);

// `value` in plain decimal with `decimals` places ("%0.<decimals>f"), a half
// rounded away from zero; never "-0".
QString FormatFixed(double value, int decimals);
