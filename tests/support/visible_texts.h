// The texts a user can read in a window, for tests of the interface
// languages: `VisibleTexts` lists every text that is shown (titles, labels,
// buttons, group titles, tabs, list, tree, combo and table items and
// headers, placeholders, tool bar and menu actions, chart titles, axis
// titles and legends), `StillEnglish` picks those that are still the
// text the same window showed in English, and `ForeignPunctuation` those
// of Chinese and Japanese that write a colon or bracket in a form that
// those languages' texts do not use.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QStyledItemDelegate>
#include <QStringList>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#ifdef QT_CHARTS_LIB
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#endif

#include <algorithm>
#include <functional>
#include <vector>

namespace visible_texts {

struct ShownText {
  QString where;  // window / control (object name or class)
  QString text;
};

inline QString PlainText(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

// Drops the access-key marks and the blanks around a text.
inline QString Normalised(QString text) {
  text.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
  return text.simplified();
}

inline QString NameOf(const QObject* object) {
  return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                        : object->objectName();
}

namespace detail {

inline void Add(std::vector<ShownText>& out, const QString& where, const QString& text) {
  const QString plain = Normalised(PlainText(text));
  if (!plain.isEmpty()) out.push_back({where, plain});
}

inline void AddActions(std::vector<ShownText>& out, const QString& where, const QList<QAction*>& actions) {
  for (QAction* action : actions) {
    if (!action->isVisible() || action->isSeparator()) continue;
    Add(out, where, action->text());
    if (QMenu* menu = action->menu()) AddActions(out, where + QLatin1Char('/') + NameOf(menu), menu->actions());
  }
}

inline void AddModel(std::vector<ShownText>& out, const QString& where, const QAbstractItemView* view) {
  const QAbstractItemModel* model = view->model();
  if (model == nullptr) return;
  auto* table = qobject_cast<const QTableView*>(view);
  auto* tree = qobject_cast<const QTreeView*>(view);
  const QHeaderView* horizontal = table ? table->horizontalHeader() : tree ? tree->header() : nullptr;
  const QHeaderView* vertical = table ? table->verticalHeader() : nullptr;
  if (horizontal && horizontal->isVisibleTo(view))
    for (int c = 0; c < model->columnCount(); ++c)
      if (!horizontal->isSectionHidden(c)) Add(out, where + QStringLiteral("/header"), model->headerData(c, Qt::Horizontal).toString());
  if (vertical && vertical->isVisibleTo(view))
    for (int r = 0; r < model->rowCount(); ++r)
      if (!vertical->isSectionHidden(r)) Add(out, where + QStringLiteral("/row header"), model->headerData(r, Qt::Vertical).toString());
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
      if (table && table->isRowHidden(r)) continue;
      if (tree && tree->isRowHidden(r, parent)) continue;
      for (int c = 0; c < model->columnCount(parent); ++c) {
        if (table && table->isColumnHidden(c)) continue;
        if (tree && tree->isColumnHidden(c)) continue;
        const QModelIndex index = model->index(r, c, parent);
        // As the view draws it: a delegate may show the value otherwise.
        const QVariant value = index.data(Qt::DisplayRole);
        auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(index));
        Add(out, where, delegate && value.isValid() ? delegate->displayText(value, view->locale()) : value.toString());
        if (c == 0 && model->hasChildren(index)) walk(index);
      }
    }
  };
  walk(QModelIndex());
}

}  // namespace detail

// Every text of `window` that a user can read: the window's own title and
// the texts of the shown controls inside it, windows inside it excluded
// (list them on their own). A combo box counts with all its items (its list
// shows them), a tree with its collapsed items too.
inline std::vector<ShownText> VisibleTexts(QWidget* window) {
  std::vector<ShownText> out;
  const QString windowName = NameOf(window);
  detail::Add(out, windowName + QStringLiteral("/title"), window->windowTitle());
  std::function<void(QWidget*)> visit = [&](QWidget* parent) {
    for (QObject* object : parent->children()) {
      auto* w = qobject_cast<QWidget*>(object);
      if (w == nullptr || w->isWindow() || !w->isVisibleTo(window)) continue;
      const QString where = windowName + QLatin1Char('/') + NameOf(w);
      if (auto* label = qobject_cast<QLabel*>(w)) {
        detail::Add(out, where, label->text());
      } else if (auto* toolButton = qobject_cast<QToolButton*>(w)) {
        if (toolButton->toolButtonStyle() != Qt::ToolButtonIconOnly || toolButton->icon().isNull())
          detail::Add(out, where, toolButton->text());
      } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        detail::Add(out, where, button->text());
      } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        detail::Add(out, where, group->title());
      } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
          if (tabs->isTabVisible(i)) detail::Add(out, where, tabs->tabText(i));
      } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) detail::Add(out, where, combo->itemText(i));
        if (combo->isEditable() && combo->lineEdit()) detail::Add(out, where, combo->lineEdit()->placeholderText());
        continue;  // its line edit and list are the combo's own
      } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (edit->text().isEmpty()) detail::Add(out, where, edit->placeholderText());
      } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        detail::AddModel(out, where, view);
        continue;  // headers and viewport belong to the view
      } else if (auto* bar = qobject_cast<QToolBar*>(w)) {
        for (QAction* action : bar->actions()) {
          QWidget* shown = bar->widgetForAction(action);
          auto* button = qobject_cast<QToolButton*>(shown);
          if (!action->isVisible() || action->isSeparator()) continue;
          if (button && button->toolButtonStyle() == Qt::ToolButtonIconOnly && !button->icon().isNull()) continue;
          if (button || !shown) detail::Add(out, where, action->text());
        }
      } else if (auto* menuBar = qobject_cast<QMenuBar*>(w)) {
        detail::AddActions(out, where, menuBar->actions());
        continue;
      }
#ifdef QT_CHARTS_LIB
      if (auto* chartView = qobject_cast<QChartView*>(w); chartView && chartView->chart()) {
        QChart* chart = chartView->chart();
        detail::Add(out, where + QStringLiteral("/title"), chart->title());
        for (QAbstractAxis* axis : chart->axes())
          if (axis->isVisible() && axis->isTitleVisible()) detail::Add(out, where + QStringLiteral("/axis"), axis->titleText());
        if (chart->legend() && chart->legend()->isVisible())
          for (QLegendMarker* marker : chart->legend()->markers())
            if (marker->isVisible()) detail::Add(out, where + QStringLiteral("/legend"), marker->label());
        continue;
      }
#endif
      visit(w);
    }
  };
  visit(window);
  return out;
}

// The texts of `VisibleTexts` as a set, for the English pass of a walk.
inline QSet<QString> TextSet(const std::vector<ShownText>& shown) {
  QSet<QString> set;
  for (const ShownText& t : shown) set.insert(t.text);
  return set;
}

// Whether `text` is made of nothing a translation changes: digits, signs,
// addresses and other values, or a text of `allowed` (names, units and
// abbreviations that stay), also where `allowed` texts and values are
// joined by blanks and signs ("64 bytes", "Port A (MAC)").
inline bool StaysAsItIs(const QString& text, const QSet<QString>& allowed) {
  if (allowed.contains(text)) return true;
  // Hexadecimal numbers are values, not words.
  static const QRegularExpression hex(QStringLiteral("\\b0x[0-9A-Fa-f]+\\b"));
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  const QString words = QString(text).remove(hex);
  for (auto match = word.globalMatch(words); match.hasNext();)
    if (!allowed.contains(match.next().captured())) return false;
  return true;
}

// The shown texts that are still the English ones: equal to a text of
// `english` (what the window showed in English) and not made only of
// `allowed` words and values.
inline std::vector<ShownText> StillEnglish(const std::vector<ShownText>& shown, const QSet<QString>& english,
                                           const QSet<QString>& allowed) {
  std::vector<ShownText> left;
  for (const ShownText& t : shown)
    if (english.contains(t.text) && !StaysAsItIs(t.text, allowed)) left.push_back(t);
  return left;
}

// Whether `c` is a letter of a Chinese or Japanese word.
inline bool IsCjkLetter(QChar c) {
  const QChar::Script script = c.script();
  return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana;
}

// The shown Chinese or Japanese texts that write a colon or a bracket in
// another form than the catalogues of those languages do: a half-width
// colon where they write "：" (values keep theirs: a time "12:30", "://"),
// or a full-width bracket where they write "( )".
inline std::vector<ShownText> ForeignPunctuation(const std::vector<ShownText>& shown) {
  static const QRegularExpression valueColon(QStringLiteral(R"(\d:\d|:(?=//))"));
  std::vector<ShownText> found;
  for (const ShownText& t : shown) {
    if (std::none_of(t.text.cbegin(), t.text.cend(), IsCjkLetter)) continue;
    if (QString(t.text).remove(valueColon).contains(QLatin1Char(':')) || t.text.contains(QChar(0xFF08)) ||
        t.text.contains(QChar(0xFF09)))
      found.push_back(t);
  }
  return found;
}

inline QStringList Lines(const std::vector<ShownText>& texts) {
  QStringList lines;
  for (const ShownText& t : texts) lines << t.where + QStringLiteral(": '") + t.text + QLatin1Char('\'');
  return lines;
}

}  // namespace visible_texts
