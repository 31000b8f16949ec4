// The fitting of fixed-place texts: more room before a smaller font, never
// below 8 points, and the first place back when the text fits again.
#include "text_fitting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTextLayout>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

#include "app_state.h"
#include "message_box.h"
#include "message_box_probe.h"
#include "qt_app_environment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_text_fitting"});

constexpr int kNatural = 12;

QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("IPAPGothic")});
  font.setPixelSize(kNatural);
  return font;
}

// Whether the label shows `text` whole at its size and font.
bool ShowsWhole(const QLabel& label) {
  const QFontMetrics metrics(label.font());
  const QRect room = label.contentsRect();
  if (!label.wordWrap()) return metrics.horizontalAdvance(label.text()) <= room.width() && metrics.height() - 2 <= room.height();
  const QRect box = metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, label.text());
  return box.width() <= room.width() && box.height() <= room.height();
}

// A group with a label before a field, as the pages place them.
struct Row {
  QWidget window;
  QGroupBox* group;
  QLabel* label;
  QComboBox* field;
  Row(const QString& text, QRect labelRect, QRect fieldRect) {
    window.setFont(WindowFont());
    window.resize(460, 200);
    group = new QGroupBox(QStringLiteral("Gap"), &window);
    group->setGeometry(10, 10, 300, 80);
    group->lower();
    label = new QLabel(text, &window);
    label->setGeometry(labelRect);
    field = new QComboBox(&window);
    field->addItem(QStringLiteral("96"));
    field->setGeometry(fieldRect);
  }
};

TEST(TextFitting, ALongTextGetsRoomBeforeASmallerFontAndNeverGoesBelowEightPoints) {
  const struct {
    const char* name;
    const char16_t* text;
    QRect labelRect;
    QRect fieldRect;
    bool wraps;
    int pixelSize;
  } cases[] = {
      // Fits as placed: nothing changes.
      {"fits", u"Gap", {20, 40, 54, 14}, {80, 37, 75, 24}, false, kNatural},
      // Room to its left inside the group: wider, same font.
      {"widens left", u"Gap Time (ms)", {60, 40, 54, 14}, {120, 37, 75, 24}, false, kNatural},
      // No room beside it but room above and below: two lines.
      {"wraps", u"ギャップ時間", {16, 40, 54, 14}, {73, 37, 75, 24}, true, kNatural},
      {"wraps words", u"Acceptable Frame Loss", {16, 40, 90, 14}, {110, 37, 75, 24}, true, kNatural},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Row row(QString::fromUtf16(c.text), c.labelRect, c.fieldRect);
    row.window.show();
    FitChildTexts(&row.window, kNatural);
    EXPECT_TRUE(ShowsWhole(*row.label)) << row.label->geometry().width() << "x" << row.label->geometry().height();
    EXPECT_EQ(row.label->wordWrap(), c.wraps);
    EXPECT_EQ(QFontInfo(row.label->font()).pixelSize(), c.pixelSize);
    EXPECT_FALSE(row.label->geometry().intersects(row.field->geometry()));
    EXPECT_TRUE(row.group->geometry().contains(row.label->geometry()));
  }
}

TEST(TextFitting, WithoutRoomTheFontStopsAtEightPoints) {
  Row row(QStringLiteral("A label far too long for any room here"), {16, 40, 54, 14}, {73, 37, 75, 24});
  // Neighbours above and below take the height.
  auto* above = new QLineEdit(&row.window);
  above->setGeometry(16, 20, 50, 18);
  auto* below = new QLineEdit(&row.window);
  below->setGeometry(16, 56, 50, 18);
  row.window.show();
  FitChildTexts(&row.window, kNatural);
  EXPECT_EQ(QFontInfo(row.label->font()).pixelSize(), kSmallestFittedPixelSize);
  EXPECT_GE(QFontInfo(row.label->font()).pointSizeF(), 8.0);
}

TEST(TextFitting, AShorterTextTakesItsFirstPlaceAndFontBack) {
  Row row(QString::fromUtf16(u"ギャップ時間"), {16, 40, 54, 14}, {73, 37, 75, 24});
  row.window.show();
  FitChildTexts(&row.window, kNatural);
  ASSERT_NE(row.label->geometry(), QRect(16, 40, 54, 14));
  row.label->setText(QStringLiteral("Gap"));
  FitChildTexts(&row.window, kNatural);
  EXPECT_EQ(row.label->geometry(), QRect(16, 40, 54, 14));
  EXPECT_FALSE(row.label->wordWrap());
  // A place the window gives anew is kept as the new first place.
  row.label->setGeometry(20, 40, 50, 14);
  FitChildTexts(&row.window, kNatural);
  EXPECT_EQ(row.label->geometry(), QRect(20, 40, 50, 14));
}

// Two radio buttons side by side: the first may not grow into the second.
TEST(TextFitting, ARadioButtonStopsBeforeItsNeighbour) {
  QWidget window;
  window.setFont(WindowFont());
  window.resize(300, 100);
  auto* first = new QRadioButton(QString::fromUtf16(u"ステップアップ"), &window);
  first->setGeometry(10, 10, 60, 18);
  auto* second = new QRadioButton(QStringLiteral("B"), &window);
  second->setGeometry(90, 10, 60, 18);
  window.show();
  FitChildTexts(&window, kNatural);
  EXPECT_LE(first->geometry().right(), second->x() - 2);
  EXPECT_GT(first->width(), 60);
}

// A wrapping label whose text breaks its own lines (two phrases) keeps each
// phrase on one line: it gets a smaller font rather than a break inside a
// phrase.
TEST(TextFitting, ALabelWithItsOwnLineBreaksWrapsNoPhrase) {
  for (const char16_t* text : {u"カウンター読み取り\n待ち時間 (秒)", u" Wait for the Read\n Counter (Seconds)"}) {
    SCOPED_TRACE(QString::fromUtf16(text).toStdString());
    QWidget window;
    window.setFont(WindowFont());
    window.resize(300, 200);
    auto* group = new QGroupBox(QStringLiteral("Test Setup"), &window);
    group->setGeometry(17, 10, 195, 140);
    group->lower();
    auto* label = new QLabel(QString::fromUtf16(text), &window);
    label->setWordWrap(true);
    label->setGeometry(30, 60, 70, 28);
    // Room beside the label for the longer phrase at the smallest font only.
    QFont smallest = WindowFont();
    smallest.setPixelSize(kSmallestFittedPixelSize);
    int widest = 0;
    for (const QString& phrase : QString::fromUtf16(text).split(QLatin1Char('\n')))
      widest = std::max(widest, QFontMetrics(smallest).horizontalAdvance(phrase));
    ASSERT_GT(widest, 70);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(17 + 6 + widest + 2 + 3, 62, 60, 25);
    window.show();
    FitChildTexts(&window, kNatural);
    const QFontMetrics metrics(label->font());
    for (const QString& phrase : label->text().split(QLatin1Char('\n'))) {
      const QRect oneLine = metrics.boundingRect(QRect(0, 0, 10000, 10000), 0, phrase);
      const QRect drawn = metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 10000), Qt::TextWordWrap, phrase);
      EXPECT_EQ(drawn.height(), oneLine.height()) << "wraps " << phrase.toStdString();
    }
    EXPECT_TRUE(ShowsWhole(*label));
    EXPECT_GE(QFontInfo(label->font()).pixelSize(), kSmallestFittedPixelSize);
    EXPECT_LT(label->geometry().right(), edit->x());
  }
}

// Where the label's drawn lines start: the positions in its text at which
// its word wrap breaks a line that the text does not break itself.
std::vector<int> WrapPositions(const QLabel& label) {
  if (!label.wordWrap()) return {};
  QString text = label.text();
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, label.font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  std::vector<int> starts;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(label.contentsRect().width());
    const int start = line.textStart();
    if (start > 0 && text[start - 1] != QChar::LineSeparator) starts.push_back(start);
  }
  layout.endLayout();
  return starts;
}

// The script of a letter of a Chinese or Japanese word, 0 for any other
// character; the long vowel mark is part of its katakana word.
int CjkScript(QChar c) {
  if (c == QChar(0x30FC)) return QChar::Script_Katakana;
  const QChar::Script script = c.script();
  return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana ? script
                                                                                                             : 0;
}

// A Japanese or Chinese label is never split inside a word (「アンダーサ」
// 「イズ」): it wraps between words, or takes room that its field does not
// need, or a smaller font. The cases mark their words with "|".
TEST(TextFitting, AChineseOrJapaneseLabelBreaksOnlyBetweenWords) {
  for (const char16_t* marked : {u"アンダー|サイズ", u"オーバー|サイズ", u"超长|帧|长度|统计", u"フレーム |サイズ|刻み"}) {
    QString text = QString::fromUtf16(marked);
    std::vector<qsizetype> between;
    for (qsizetype at = text.indexOf(QLatin1Char('|')); at >= 0; at = text.indexOf(QLatin1Char('|'))) {
      between.push_back(at);
      text.remove(at, 1);
    }
    SCOPED_TRACE(text.toStdString());
    // The frame sizes of the Error Filtering page: a label before a field
    // wider than its longest value, a spin button after it.
    QWidget window;
    window.setFont(WindowFont());
    window.resize(520, 240);
    auto* group = new QGroupBox(QStringLiteral("Frame sizes"), &window);
    group->setGeometry(218, 10, 225, 107);
    group->lower();
    auto* label = new QLabel(text, &window);
    label->setGeometry(231, 91, 60, 14);
    auto* edit = new QLineEdit(QStringLiteral("63"), &window);
    edit->setGeometry(302, 85, 104, 25);
    SetWidestValue(edit, QStringLiteral("16383"));
    auto* spin = new QLineEdit(&window);
    spin->setGeometry(407, 85, 17, 25);
    window.show();
    FitChildTexts(&window, kNatural);
    EXPECT_TRUE(ShowsWhole(*label)) << label->width() << "x" << label->height();
    EXPECT_GE(QFontInfo(label->font()).pixelSize(), kSmallestFittedPixelSize);
    const QString shown = label->text();
    for (const int at : WrapPositions(*label))
      EXPECT_TRUE(std::find(between.begin(), between.end(), at) != between.end())
          << "breaks " << shown.left(at).toStdString() << " / " << shown.mid(at).toStdString();
    // The field still shows its longest value and keeps clear of the label.
    EXPECT_LT(label->geometry().right(), edit->x());
    EXPECT_GE(edit->contentsRect().width() - 4,
              QFontMetrics(edit->font()).horizontalAdvance(QStringLiteral("16383")));
    EXPECT_EQ(edit->geometry().right(), 302 + 104 - 1);
  }
}

// The lines a label draws: its own lines, each wrapped at the label's width
// when it wraps.
QStringList DrawnLines(const QLabel& label) {
  QStringList lines;
  for (const QString& own : label.text().split(QLatin1Char('\n'))) {
    if (!label.wordWrap()) {
      lines << own;
      continue;
    }
    QTextLayout layout(own, label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(label.contentsRect().width());
      lines << own.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (own.isEmpty()) lines << QString();
  }
  return lines;
}

// A message box breaks a Chinese or Japanese text only between words, and
// shows it whole: 「いいえ」 and 「取り消します」 stay on one line. An English
// text reaches the box as it is.
TEST(TextFitting, AMessageBoxBreaksChineseAndJapaneseOnlyBetweenWords) {
  const char16_t* const texts[] = {
      u"保存していないデータはすべて失われます。\n[はい] をクリックすると保存していないデータを破棄して "
      u"Orvix-2889 を終了します。[いいえ] をクリックすると取り消します。",
      u"所有未保存的数据都将丢失！\n单击 [是] 退出 Orvix-2889 并丢失所有未保存的数据，或单击 [否] 取消。",
      u"保存していない設定はすべて失われます！\n[はい] をクリックすると新しい設定を開始し、保存していないデータはすべて"
      u"失われます。[いいえ] をクリックすると取り消します。",
      u"All unsaved data will be lost!\nClick YES to quit Orvix-2889 and lose all your unsaved data, or click NO to "
      u"cancel.",
  };
  const QFont kept = QApplication::font();
  for (const char16_t* text : texts) {
    const QString original = QString::fromUtf16(text);
    SCOPED_TRACE(original.toStdString());
    // The program's font in each language: Arial and the language's face.
    const bool japanese = original.contains(QChar(0x3059));
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      japanese ? QStringLiteral("IPAPGothic") : QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(12);
    QApplication::setFont(font);
    bool inspected = false;
    const bool seen = testsupport::ProbeMessageBox(
        [&] { ShowMessage(nullptr, original, QStringLiteral("Orvix-2889 v1.0b016"), MessageKind::Question); },
        [&](QMessageBox& box) {
          const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
          ASSERT_NE(label, nullptr);
          inspected = true;
          const QRect room = label->contentsRect();
          const QRect need = QFontMetrics(label->font())
                                 .boundingRect(QRect(0, 0, label->wordWrap() ? room.width() : 100000, 100000),
                                               label->wordWrap() ? int(Qt::TextWordWrap) : 0, label->text());
          EXPECT_TRUE(need.width() <= room.width() && need.height() <= room.height())
              << need.width() << "x" << need.height() << " in " << room.width() << "x" << room.height();
          const QStringList lines = DrawnLines(*label);
          QString joined = lines.join(QString());
          EXPECT_EQ(joined.remove(QLatin1Char(' ')), QString(original).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')));
          for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString before = lines[i - 1].trimmed(), after = lines[i].trimmed();
            if (before.isEmpty() || after.isEmpty()) continue;
            const QChar last = before.back(), first = after.front();
            const bool inWord = CjkScript(last) != 0 && (CjkScript(last) == CjkScript(first) ||
                                                          (CjkScript(last) == QChar::Script_Han &&
                                                           CjkScript(first) == QChar::Script_Hiragana));
            EXPECT_FALSE(inWord) << "breaks " << before.toStdString() << " / " << after.toStdString();
          }
          for (const char16_t* word : {u"[いいえ]", u"取り消します", u"[はい]"}) {
            if (original.contains(QString::fromUtf16(word))) {
              EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(),
                                      [&](const QString& line) { return line.contains(QString::fromUtf16(word)); }))
                  << QString::fromUtf16(word).toStdString() << " split in\n" << lines.join(QLatin1Char('\n')).toStdString();
            }
          }
          if (std::none_of(original.cbegin(), original.cend(), [](QChar c) { return CjkScript(c) != 0; })) {
            EXPECT_EQ(label->text(), original);
          }
        });
    EXPECT_TRUE(seen && inspected);
  }
  QApplication::setFont(kept);
}

// A label that wraps a Chinese or Japanese text itself breaks it between
// words only, at every width, and each line fits where its words allow: the
// description box's texts and Select Config's message, with the words of
// each marked by "|" (what a reader of the language takes for a word).
TEST(TextFitting, AWrappingLabelBreaksChineseAndJapaneseOnlyBetweenWords) {
  const char16_t* const cases[] = {
      u"Orvix-2889 |为|局域网|(LAN)|交换|设备|提供|基准|测试|。",
      u"测定|局域网|交换|设备|的|地址|学习|速率|。",
      u"测定|局域网|交换|设备|的|地址|缓存|容量|。",
      u"测定 |DUT|/|SUT |在|给定|流量|下|的|吞吐量|、|丢帧率|和|转发|速率|。",
      u"Orvix-2889 |は |LAN |スイッチング|機器|の|ベンチマーク|テスト|を|提供します|。",
      u"LAN |スイッチング|機器|の|アドレス|キャッシュ|容量|を|測定します|。",
      u"ブロードキャスト|トラフィック|転送時|の |DUT |の|スループット|と|遅延|を|測定します|。",
      u"「|既存|の|設定|を|開く|」|か|「|新しい|設定|を|作成|」|を|選んで|、|OK |を|クリック|してください|。",
      u"请|选择|“|打开|现有|配置|”|或|“|创建|新|配置|”|，|然后|单击|“|确定|”|。",
  };
  QWidget window;
  window.setFont(WindowFont());
  auto* label = new BetweenWordsLabel(&window);
  label->setWordWrap(true);
  for (const char16_t* c : cases) {
    QString text = QString::fromUtf16(c);
    std::vector<qsizetype> between;
    for (qsizetype at = text.indexOf(QLatin1Char('|')); at >= 0; at = text.indexOf(QLatin1Char('|'))) {
      between.push_back(at);
      text.remove(at, 1);
    }
    label->setText(text);
    const QFontMetrics metrics(label->font());
    int widestWord = 0;
    for (qsizetype i = 0, start = 0; i <= qsizetype(between.size()); ++i) {
      const qsizetype end = i < qsizetype(between.size()) ? between[std::size_t(i)] : text.size();
      widestWord = std::max(widestWord, metrics.horizontalAdvance(text.mid(start, end - start).trimmed()));
      start = end;
    }
    for (const int width : {90, 120, 150, 203, 260, 324}) {
      SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(text).arg(width).toStdString());
      label->setGeometry(0, 0, width, 200);
      const QStringList lines = label->ShownLines().split(QLatin1Char('\n'));
      qsizetype at = 0;
      for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i];
        while (at < text.size() && text[at] == QLatin1Char(' ')) ++at;
        ASSERT_EQ(text.mid(at, line.size()), line) << "the lines hold the text in order";
        at += line.size();
        if (i + 1 < lines.size()) {
          qsizetype next = at;
          while (next < text.size() && text[next] == QLatin1Char(' ')) ++next;
          const bool atWord = std::find(between.begin(), between.end(), at) != between.end() ||
                              std::find(between.begin(), between.end(), next) != between.end();
          EXPECT_TRUE(atWord) << "breaks " << text.left(at).toStdString() << " / " << text.mid(at).toStdString();
        }
        EXPECT_LE(metrics.horizontalAdvance(line), std::max(width, widestWord)) << line.toStdString();
      }
      EXPECT_GE(label->heightForWidth(width), int(lines.size()) * metrics.height()) << "room for every line";
    }
  }
}

// The texts the program ships in Chinese and Japanese, each line.
QStringList ShippedTexts(const QString& parlance, const QString& catalogueSuffix) {
  QStringList texts;
  const QDir lang(QStringLiteral(ORVIX_LANG_SOURCES));
  QFile file(lang.filePath(parlance));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << parlance.toStdString();
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
    if (!line.startsWith(QLatin1Char('#')) && line.contains(QLatin1Char('=')))
      texts << line.section(QLatin1Char('='), 1).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  const QStringList catalogues = lang.entryList({QStringLiteral("orvix_*_") + catalogueSuffix + QStringLiteral(".ts")});
  EXPECT_GE(catalogues.size(), 3);
  for (const QString& name : catalogues) {
    QFile ts(lang.filePath(name));
    EXPECT_TRUE(ts.open(QIODevice::ReadOnly)) << name.toStdString();
    QXmlStreamReader xml(&ts);
    while (!xml.atEnd())
      if (xml.readNext() == QXmlStreamReader::StartElement &&
          (xml.name() == QLatin1String("translation") || xml.name() == QLatin1String("numerusform")))
        texts << xml.readElementText(QXmlStreamReader::IncludeChildElements);
  }
  return texts;
}

// Every run of five or more kanji or katakana in the shipped translations
// is split into words by the language's word list, so that it can break:
// a new text with a new long word names the word to add.
TEST(TextFitting, TheWordListsSplitEveryLongRunOfTheTranslations) {
  struct Case {
    int language;
    const char* parlance;
    const char* suffix;
  };
  const int kept = appState().uiLanguage;
  for (const Case& c : {Case{1, "ParlanceGB.txt", "zh_CN"}, Case{2, "ParlanceJP.txt", "ja"}}) {
    appState().uiLanguage = c.language;
    const QStringList texts = ShippedTexts(QString::fromLatin1(c.parlance), QString::fromLatin1(c.suffix));
    EXPECT_GT(texts.size(), 400) << c.parlance;
    QStringList unlisted;
    for (const QString& text : texts) unlisted << UnlistedWordRuns(text);
    unlisted.removeDuplicates();
    EXPECT_TRUE(unlisted.isEmpty()) << c.suffix << ": add to app/res/lang/words_" << c.suffix
                                    << ".txt, as words:\n" << unlisted.join(QLatin1Char('\n')).toStdString();
  }
  appState().uiLanguage = kept;
}

// A carriage return breaks a label's line as the window text means it; with
// its line feed it is one break, not two.
TEST(LabelLines, CarriageReturnsBreakTheLineOnce) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u" Wait for Read\r Counter (Secs)", u" Wait for Read\n Counter (Secs)"},
      {u"カウンター読み取り\r待ち時間 (秒)", u"カウンター読み取り\n待ち時間 (秒)"},
      {u"Frame Size\r\n( 60 ~ 2036 )", u"Frame Size\n( 60 ~ 2036 )"},
      {u"Time\nElapsed", u"Time\nElapsed"},
      {u"a\r\rb\n\rc", u"a\n\nb\n\nc"},
      {u"\r", u"\n"},
      {u"", u""},
  };
  for (const auto& [text, lines] : cases)
    EXPECT_EQ(LabelLines(QString::fromUtf16(text)), QString::fromUtf16(lines)) << QString::fromUtf16(text).toStdString();
}

}  // namespace

namespace {

// A Japanese line ends at the last pause (after a particle) rather than at
// the blank inside a phrase: the blanks around a Latin word ("LAN
// スイッチング機器の") lie inside it. At every width where the phrase after
// the pause does not fit beside it, the line ends at the pause.
TEST(TextFitting, AJapaneseLineEndsAtItsPauseNotAtABlankInsideAPhrase) {
  struct Case {
    const char16_t* text;
    const char16_t* pausedLine;
    const char16_t* phrase;
  };
  const Case cases[] = {
      {u"Orvix-2889 は LAN スイッチング機器のベンチマークテストを提供します。", u"Orvix-2889 は",
       u"LAN スイッチング機器の"},
      {u"エラーフレームや異常フレームに対する DUT の動作を調べます。", u"エラーフレームや異常フレームに対する",
       u"DUT の"},
  };
  QFont font;
  font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("IPAPGothic")});
  font.setPixelSize(12);
  const QFontMetrics metrics(font);
  for (const Case& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    const QString paused = QString::fromUtf16(c.pausedLine);
    const QString both = paused + QLatin1Char(' ') + QString::fromUtf16(c.phrase);
    int checked = 0;
    for (int width = metrics.horizontalAdvance(paused); width < metrics.horizontalAdvance(both); ++width, ++checked)
      EXPECT_EQ(BreakBetweenWords(font, width, text).split(QLatin1Char('\n')).value(0), paused)
          << "width " << width << ": " << BreakBetweenWords(font, width, text).toStdString();
    EXPECT_GT(checked, 10) << text.toStdString();
  }
}

// A Japanese particle follows the name it belongs to: a bracketed button
// name ("[はい] を", "[OK] を") or a program's name ("Orvix-2889 を") never
// ends a line whose next line begins with that particle, at any width a box
// may give the text.
TEST(TextFitting, AJapaneseNameKeepsItsParticleOnItsLine) {
  const char16_t* const texts[] = {
      // 3202, Exit
      u"保存していないデータはすべて失われます。\n[はい] をクリックすると保存していないデータを破棄して "
      u"Orvix-2889 を終了します。[いいえ] をクリックすると取り消します。",
      // 3259
      u"保存していない設定はすべて失われます。\n[はい] をクリックすると保存していないデータを破棄して新しい設定を始めます。"
      u"[いいえ] をクリックすると取り消します。",
      // 3260
      u"すべてのテストが完了しました。[OK] をクリックするとテスト結果とレポートを表示します。",
      // 3266, the Reserved Page's cancel question
      u"ポートの予約を取り消します。[はい] をクリックするとこのページを閉じ、[いいえ] をクリックするとポートの予約を続けます。"
      u"\nポートを予約しないと、使用できるポートはありません",
  };
  QFont font;
  font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("IPAPGothic")});
  font.setPixelSize(12);
  for (const char16_t* text : texts) {
    const QString original = QString::fromUtf16(text);
    for (int width = 120; width <= 520; width += 2) {
      const QStringList lines = BreakBetweenWords(font, width, original).split(QLatin1Char('\n'));
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString before = lines[i - 1].trimmed();
        const QString after = lines[i].trimmed();
        if (before.isEmpty() || after.isEmpty()) continue;
        const QChar last = before.back();
        const bool name = last == QLatin1Char(']') || (last.isLetterOrNumber() && last.script() == QChar::Script_Latin) ||
                          last.isDigit();
        EXPECT_FALSE(name && after.front().script() == QChar::Script_Hiragana)
            << "width " << width << ": " << before.toStdString() << " / " << after.toStdString();
      }
    }
  }
}

}  // namespace
