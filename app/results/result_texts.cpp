// The tables behind `ShownResultText`: every whole text and every part of a
// composed text that the result pages show, marked for lupdate in the
// contexts "ResultTexts" (whole) and "ResultTextParts" (parts). A part is
// only taken where it stands as a word of its own, longest part first, so
// that "Forwarding" inside "Broadcast Forwarding" goes with the longer one.
#include "result_texts.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <vector>

#include "string_table.h"

namespace {

constexpr const char* kWholeContext = "ResultTexts";
constexpr const char* kPartContext = "ResultTextParts";

// Whole texts: the grids' label rows, titles and values of the program's
// own, the Counter page's headings, the charts' titles and axis titles.
// Listed here for the translation tools: a text is looked up by its context.
[[maybe_unused]] const char* const kWholeTexts[] = {
    QT_TRANSLATE_NOOP("ResultTexts", "Software version : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Tester Name : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Device Name : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Test Duration(sec) : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Number of Trials : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Number of Pairs : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Learning Mode : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Delay time after learning(Secs) : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Testing interval : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Frame size(Size/Over Size/Under Size) : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Load(Start/Stop/Step) : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Load(Initial/Max/Min) : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Main Description :"),
    QT_TRANSLATE_NOOP("ResultTexts", "Note #1 :"),
    QT_TRANSLATE_NOOP("ResultTexts", "Note #2 :"),
    QT_TRANSLATE_NOOP("ResultTexts", "Aging Time(sec) : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Rate(Initial/Min/Max)"),
    QT_TRANSLATE_NOOP("ResultTexts", "Number of Address(Initial/Min/Max)"),
    QT_TRANSLATE_NOOP("ResultTexts", "Acceptable Address Deviation"),
    QT_TRANSLATE_NOOP("ResultTexts", "Max. Address Approaching Method"),
    QT_TRANSLATE_NOOP("ResultTexts", "Frame size(Start/Stop/Step)"),
    QT_TRANSLATE_NOOP("ResultTexts", "Inter Frame Gap (bits)"),
    QT_TRANSLATE_NOOP("ResultTexts", "Traffic Loading (%)"),
    QT_TRANSLATE_NOOP("ResultTexts", "Acceptable Frame Loss(Packets) : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Resolution(%) : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Backoff Rate(%) : "),
    QT_TRANSLATE_NOOP("ResultTexts", "Summary as percentage"),
    QT_TRANSLATE_NOOP("ResultTexts",
                      "Summary as percentage (Exp = Frame Expected , Rec = Frame Received , Lost = Frame Lost)"),
    QT_TRANSLATE_NOOP("ResultTexts", "Error Filtering Test Result"),
    QT_TRANSLATE_NOOP("ResultTexts", "Forwarding Test Result"),
    QT_TRANSLATE_NOOP("ResultTexts", "Address Learning Test Result"),
    QT_TRANSLATE_NOOP("ResultTexts", "Address Caching Test Result"),
    QT_TRANSLATE_NOOP("ResultTexts", "Broadcast Forwarding Test Result"),
    QT_TRANSLATE_NOOP("ResultTexts", "Broadcast Latency Test Result"),
    QT_TRANSLATE_NOOP("ResultTexts", "Forward Pressure Test Result"),
    QT_TRANSLATE_NOOP("ResultTexts", "Congestion Control Test Result"),
    // Values of the program's own in the label block.
    QT_TRANSLATE_NOOP("ResultTexts", "Never"),
    QT_TRANSLATE_NOOP("ResultTexts", "Once"),
    QT_TRANSLATE_NOOP("ResultTexts", "Every Trial"),
    QT_TRANSLATE_NOOP("ResultTexts", "Disable"),
    QT_TRANSLATE_NOOP("ResultTexts", "Binary Search"),
    QT_TRANSLATE_NOOP("ResultTexts", "Custom"),
    // A cell that has no value: the Counter page's receiving row, a name
    // not yet given.
    QT_TRANSLATE_NOOP("ResultTexts", "n/a"),
    // The Counter page's headings.
    QT_TRANSLATE_NOOP("ResultTexts", "Port"),
    QT_TRANSLATE_NOOP("ResultTexts", "PktSize"),
    QT_TRANSLATE_NOOP("ResultTexts", "FrameGap"),
    QT_TRANSLATE_NOOP("ResultTexts", "Load"),
    QT_TRANSLATE_NOOP("ResultTexts", "Packet Rate\n(PPS)"),
    QT_TRANSLATE_NOOP("ResultTexts", "Tx Packet"),
    QT_TRANSLATE_NOOP("ResultTexts", "Tx Byte"),
    QT_TRANSLATE_NOOP("ResultTexts", "Rx Packet"),
    QT_TRANSLATE_NOOP("ResultTexts", "Rx Byte"),
    QT_TRANSLATE_NOOP("ResultTexts", "GoodPkt"),
    QT_TRANSLATE_NOOP("ResultTexts", "Collision"),
    QT_TRANSLATE_NOOP("ResultTexts", "CRC Error"),
    QT_TRANSLATE_NOOP("ResultTexts", "Alignment Error"),
    QT_TRANSLATE_NOOP("ResultTexts", "Dribble Bits"),
    QT_TRANSLATE_NOOP("ResultTexts", "Over Size"),
    QT_TRANSLATE_NOOP("ResultTexts", "Under Size"),
    // Charts.
    QT_TRANSLATE_NOOP("ResultTexts", "Orvix-2889 Error Filtering Test"),
    QT_TRANSLATE_NOOP("ResultTexts", "Orvix-2889 Forwarding Test"),
    QT_TRANSLATE_NOOP("ResultTexts", "Orvix-2889 Address Learning Test"),
    QT_TRANSLATE_NOOP("ResultTexts", "Orvix-2889 Address Caching Test"),
    QT_TRANSLATE_NOOP("ResultTexts", "Orvix-2889 Broadcast Forwarding Test"),
    QT_TRANSLATE_NOOP("ResultTexts", "Orvix-2889 Broadcast Latency Test"),
    QT_TRANSLATE_NOOP("ResultTexts", "Orvix-2889 Forward Pressure Test"),
    QT_TRANSLATE_NOOP("ResultTexts", "Orvix-2889 Congestion Control Test"),
    QT_TRANSLATE_NOOP("ResultTexts", "Load ( Percentage )"),
    QT_TRANSLATE_NOOP("ResultTexts", "Learning Rate"),
    QT_TRANSLATE_NOOP("ResultTexts", "Number of Address"),
    QT_TRANSLATE_NOOP("ResultTexts", "Frame Size"),
    QT_TRANSLATE_NOOP("ResultTexts", "Packets"),
    QT_TRANSLATE_NOOP("ResultTexts", "packets"),
    QT_TRANSLATE_NOOP("ResultTexts", "Latency in microseconds(us)"),
    QT_TRANSLATE_NOOP("ResultTexts", "Latency in microseconds(ms)"),
    QT_TRANSLATE_NOOP("ResultTexts", "Maximum Performance Value"),
    QT_TRANSLATE_NOOP("ResultTexts", "Once Result"),
};

// Parts of the texts that the run composes: its row labels, verdicts and
// the Counter page's block titles, and the charts' legends.
const char* const kPartTexts[] = {
    QT_TRANSLATE_NOOP("ResultTextParts", "Port A -> Port B"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Port B -> Port A"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Port A->Port B"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Port B->Port A"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Port A"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Port B"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Monitor"),
    QT_TRANSLATE_NOOP("ResultTextParts", "packets"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Frame Size(bytes)"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Percentage Loaded(%)"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Number of Address"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Learning Rate"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Once Result"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Latency"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Passed"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Failed"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Cut-Through"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Store-and-Forward"),
    QT_TRANSLATE_NOOP("ResultTextParts", "CRC Error"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Alignment Error"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Dribble Bits"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Over Size"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Under Size"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Benchmark"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Trial"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Repetition"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Duration"),
    QT_TRANSLATE_NOOP("ResultTextParts", "sec."),
    QT_TRANSLATE_NOOP("ResultTextParts", "Error Filtering"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Forwarding"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Address Learning"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Address Caching"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Broadcast Forwarding"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Broadcast Latency"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Forward Pressure"),
    QT_TRANSLATE_NOOP("ResultTextParts", "Congestion Control"),
};

// The parts, longest first.
const std::vector<QString>& Parts() {
  static const std::vector<QString> parts = [] {
    std::vector<QString> out;
    for (const char* part : kPartTexts) out.push_back(QString::fromLatin1(part));
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return out;
  }();
  return parts;
}

bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Whether `part` stands at `at` of `text` as a word of its own.
bool PartAt(const QString& text, qsizetype at, const QString& part) {
  if (!QStringView(text).mid(at).startsWith(part)) return false;
  if (IsWordCharacter(part.front()) && at > 0 && IsWordCharacter(text[at - 1])) return false;
  const qsizetype end = at + part.size();
  if (IsWordCharacter(part.back()) && end < text.size() && IsWordCharacter(text[end])) return false;
  return true;
}

QString TranslatedParts(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype at = 0; at < text.size();) {
    const QString* found = nullptr;
    for (const QString& part : Parts())
      if (PartAt(text, at, part)) {
        found = &part;
        break;
      }
    if (found == nullptr) {
      out += text[at++];
      continue;
    }
    out += QCoreApplication::translate(kPartContext, found->toLatin1().constData());
    at += found->size();
  }
  return out;
}

bool HasLetters(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// Composed texts already translated in the current language; a long run
// composes many (one block title per trial), so the cache starts afresh
// when it grows large, and when the language changed (a known text's
// translation tells).
QHash<QString, QString>& ComposedTexts() {
  static QHash<QString, QString> composed;
  static QString language;
  const QString now = QCoreApplication::translate(kPartContext, "Passed");
  if (now != language) {
    composed.clear();
    language = now;
  }
  return composed;
}

}  // namespace

QString ShownResultText(const QString& text, bool parts) {
  if (!HasLetters(text)) return text;
  const QByteArray source = text.toUtf8();
  const QString whole = QCoreApplication::translate(kWholeContext, source.constData());
  if (whole != text || !parts) return whole;
  QHash<QString, QString>& composed = ComposedTexts();
  if (const auto found = composed.constFind(text); found != composed.cend()) return *found;
  constexpr qsizetype kMostComposedTexts = 4096;
  if (composed.size() >= kMostComposedTexts) composed.clear();
  // The run writes English colons between the parts ("Benchmark : ...");
  // the shown text takes the colon of its language.
  return composed.insert(text, LanguagePunctuation(TranslatedParts(text))).value();
}

QString ShownResultGridText(const QString& text, int column) { return ShownResultText(text, column == 0); }

QString ShownCounterText(const QString& text, int column) {
  (void)column;
  return ShownResultText(text, true);
}
