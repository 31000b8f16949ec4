// What the tests of the test configuration view share: the host at the size
// the main window gives it, the texts that a page shows cut off, and
// pictures of the view.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QString>
#include <QStringList>

#include <algorithm>

#include "app_state.h"
#include "test_config.h"
#include "test_page_base.h"

namespace pageview {

// The main window's test configuration view at its first size: the view is
// 622 x 414, its tab bar 598 and each page 594 x 264.
constexpr int kHostWidth = 622;
constexpr int kHostHeight = 414;
constexpr int kGrowX = kInitialLayoutGrowX;

inline void PlaceLikeTheMainWindow(CTestConfig& host) {
  host.resize(kHostWidth, kHostHeight);
  host.PlaceControls(kGrowX, 0);
}

// The width a drawn text takes: a carriage return draws as a blank, a line
// feed starts a line.
inline int WidestLine(const QFontMetrics& metrics, QString text) {
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// Room and need of one shown text; `room` < `need` is a cut text.
struct TextRoom {
  QString text;
  int need = 0;
  int room = 0;
};

// The text of a label, button, group title or combo item that `control`
// cannot show whole at its size and font; none for a text that fits or a
// control without one.
inline std::vector<TextRoom> CutTexts(const QWidget& control) {
  std::vector<TextRoom> cut;
  const QFontMetrics metrics = control.fontMetrics();
  QStyle* style = control.style();
  auto check = [&](const QString& text, int need, int room) {
    if (!text.isEmpty() && need > room) cut.push_back({text, need, room});
  };
  if (auto* label = qobject_cast<const QLabel*>(&control)) {
    const QRect room = label->contentsRect();
    if (label->wordWrap()) {
      const QRect box = metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, label->text());
      check(label->text(), box.width(), room.width());
      check(label->text(), box.height(), room.height());
    } else {
      check(label->text(), WidestLine(metrics, label->text()), room.width());
    }
  } else if (qobject_cast<const QCheckBox*>(&control) || qobject_cast<const QRadioButton*>(&control)) {
    const bool isCheck = qobject_cast<const QCheckBox*>(&control) != nullptr;
    const int indicator =
        style->pixelMetric(isCheck ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth) +
        style->pixelMetric(isCheck ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing);
    const QString text = static_cast<const QAbstractButton&>(control).text();
    check(text, WidestLine(metrics, text), control.width() - indicator);
  } else if (auto* button = qobject_cast<const QPushButton*>(&control)) {
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin);
    check(button->text(), WidestLine(metrics, button->text()), button->width() - 2 * frame - margin);
  } else if (auto* group = qobject_cast<const QGroupBox*>(&control)) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect title = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    // Inside the frame, as far from its right end as from its left.
    check(group->title(), metrics.horizontalAdvance(group->title()), group->width() - 2 * title.left());
  } else if (auto* combo = qobject_cast<const QComboBox*>(&control)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i)
      check(combo->itemText(i), metrics.horizontalAdvance(combo->itemText(i)), field.width());
  }
  return cut;
}

// What does not look finished on the page's shown controls, one line each:
// a cut text ("<template>/<id> '<text>' needs <n> px, has <m>"), a font
// below `smallestPixelSize`, a control reaching out of the page.
inline QStringList FlawsOfPage(const CTestPageBase& page, int smallestPixelSize) {
  QStringList lines;
  for (QObject* object : page.children()) {
    auto* control = qobject_cast<QWidget*>(object);
    if (!control || control->isWindow() || control->isHidden()) continue;
    const QString where = page.objectName() + QLatin1Char('/') + control->objectName();
    if (!page.rect().contains(control->geometry()))
      lines << QStringLiteral("%1 at (%2, %3, %4 x %5) is not inside the page")
                   .arg(where)
                   .arg(control->x())
                   .arg(control->y())
                   .arg(control->width())
                   .arg(control->height());
    for (const TextRoom& t : CutTexts(*control))
      lines << QStringLiteral("%1 '%2' needs %3 px, has %4").arg(where, t.text).arg(t.need).arg(t.room);
    const int pixelSize = QFontInfo(control->font()).pixelSize();
    if (pixelSize < smallestPixelSize) lines << QStringLiteral("%1 font %2 px").arg(where).arg(pixelSize);
  }
  return lines;
}

// Saves a picture of `widget` as <name>.png in ORVIX_SCREENSHOT_DIR, or in
// `fallbackDir` when the variable is not set; nothing when neither names one.
inline void SaveScreenshot(QWidget& widget, const QString& name, const QString& fallbackDir = QString()) {
  const QByteArray variable = qgetenv("ORVIX_SCREENSHOT_DIR");
  const QString dir = variable.isEmpty() ? fallbackDir : QString::fromLocal8Bit(variable);
  if (dir.isEmpty()) return;
  ASSERT_TRUE(QDir().mkpath(dir)) << dir.toStdString();
  const QPixmap picture = widget.grab();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QDir(dir).filePath(name + QStringLiteral(".png")))) << name.toStdString();
}

}  // namespace pageview
