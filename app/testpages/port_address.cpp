/*
 * Converts ports and pair lines between the text form of lists and files and the numeric records.
 * Writing goes through PortAddressText and PairLineText. Reading goes through SplitPairLine and
 * then ParsePortAddress for each side, which walks the text with one position shared by Expect and
 * ReadNumber. Outputs are assigned only after the checks have passed, so a failed read leaves the
 * caller's values alone.
 */
#include "port_address.h"

#include <limits>

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }
// Limited to ASCII: QChar::isDigit also accepts digits of other scripts, for which subtracting '0'
// in ReadNumber would give a wrong value.
bool IsDecimalDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Reads blanks, one unsigned decimal number no larger than `max`, blanks.
bool ReadNumber(QStringView text, qsizetype& pos, std::uint32_t max, std::uint32_t& value) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  const qsizetype start = pos;
  std::uint32_t v = 0;
  while (pos < text.size() && IsDecimalDigit(text[pos])) {
    v = v * 10 + static_cast<std::uint32_t>(text[pos].unicode() - u'0');
    // v is at most max before each digit, so with max 65535 the next value is at most 655359 and
    // fits 32 bits. With max 255, "256" passes 25 and fails at 256.
    if (v > max) return false;  // stops before the value can overflow
    ++pos;
  }
  if (pos == start) return false;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  value = v;
  return true;
}

bool Expect(QStringView text, qsizetype& pos, QChar c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

QStringView CutAfterClosingParenthesis(QStringView text) {
  const qsizetype close = text.indexOf(u')');
  return close < 0 ? text : text.left(close + 1);
}

}  // namespace

QString PortAddressText(std::uint16_t chassis, std::uint8_t board, std::uint8_t port) {
  // Widened: QString::arg would take an 8-bit value as a character.
  return QStringLiteral("(%1, %2, %3)")
      .arg(static_cast<uint>(chassis))
      .arg(static_cast<uint>(board))
      .arg(static_cast<uint>(port));
}

QString PortAddressText(const PairEndpoint& port) {
  return PortAddressText(port.chassis, port.board, port.port);
}

bool ParsePortAddress(std::uint16_t& chassis, std::uint8_t& card, std::uint8_t& port,
                      QStringView text) {
  constexpr std::uint32_t kMaxChassis = std::numeric_limits<std::uint16_t>::max();
  constexpr std::uint32_t kMaxByte = std::numeric_limits<std::uint8_t>::max();
  qsizetype pos = 0;
  std::uint32_t c = 0, b = 0, p = 0;
  // Order matters: each call moves pos on for the next, and || stops at the first failure. The
  // last comparison rejects trailing text, as in "(1, 3, 2)x".
  if (!Expect(text, pos, u'(') || !ReadNumber(text, pos, kMaxChassis, c) ||
      !Expect(text, pos, u',') || !ReadNumber(text, pos, kMaxByte, b) ||
      !Expect(text, pos, u',') || !ReadNumber(text, pos, kMaxByte, p) ||
      !Expect(text, pos, u')') || pos != text.size())
    return false;
  chassis = static_cast<std::uint16_t>(c);
  card = static_cast<std::uint8_t>(b);
  port = static_cast<std::uint8_t>(p);
  return true;
}

bool ParsePortAddress(PairEndpoint& port, QStringView text) {
  PairEndpoint read;
  if (!ParsePortAddress(read.chassis, read.board, read.port, text)) return false;
  port = read;
  return true;
}

QString PairLineText(QStringView sourceText, QStringView destinationText) {
  return CutAfterClosingParenthesis(sourceText).toString() + QStringLiteral("-->") +
         CutAfterClosingParenthesis(destinationText).toString();
}

QString PairLineText(const PairEndpoint& source, const PairEndpoint& destination) {
  return PairLineText(PortAddressText(source), PortAddressText(destination));
}

bool SplitPairLine(QStringView line, QString& sourceText, QString& destinationText) {
  const qsizetype arrow = line.indexOf(u'>');
  // The test for arrow < 2 comes first because it keeps both index reads inside the line. In "(1,
  // 3, 1)-->(1, 3, 2)" the ">" is at 11, so the source is the first 9 characters and the
  // destination starts at 12.
  if (arrow < 2 || line[arrow - 1] != u'-' || line[arrow - 2] != u'-') return false;
  sourceText = line.left(arrow - 2).toString();
  destinationText = line.mid(arrow + 1).toString();
  return true;
}

bool ParsePairLine(QStringView line, PairEndpoint& source, PairEndpoint& destination) {
  QString sourceText, destinationText;
  PairEndpoint s, d;
  if (!SplitPairLine(line, sourceText, destinationText) || !ParsePortAddress(s, sourceText) ||
      !ParsePortAddress(d, destinationText))
    return false;
  source = s;
  destination = d;
  return true;
}
