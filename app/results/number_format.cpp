/*
 * Puts thousands separators into number texts and reads such texts back, working on the characters
 * themselves rather than on the user's locale.
 */
#include "number_format.h"

#include <QRegularExpression>

QString FormatThousands(const QString& text) {
  QString sign;
  QString digits = text;
  if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
    sign = digits.left(1);
    digits.remove(0, 1);
  }
  QString integer = digits;
  QString fraction;
  if (digits.size() >= 3 && digits.at(digits.size() - 3) == u'.') {
    fraction = digits.right(3);
    integer = digits.left(digits.size() - 3);
  }
  if (integer.size() <= 3) return text;
  // The first group takes the digits left over from threes: 1234567 has 7 digits, so head is 1,
  // giving 1, 234 and 567; with 6 digits head is 3, so no empty group comes before a comma.
  const int head = integer.size() % 3 == 0 ? 3 : integer.size() % 3;
  QString result = sign + integer.left(head);
  for (int i = head; i < integer.size(); i += 3) result += u',' + integer.mid(i, 3);
  return result + fraction;
}

double ParseGroupedNumber(const QString& text) {
  QString plain = text.trimmed();
  plain.remove(u',');
  // The leading number only, read in the C locale whatever the user's is.
  static const QRegularExpression kLeadingNumber(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
  const QRegularExpressionMatch match = kLeadingNumber.match(plain);
  return match.hasMatch() ? match.captured(0).toDouble() : 0.0;
}
