// What a user sees of the main window in one language, to tell whether a
// language reached by a switch looks exactly as at a start in it: the menu
// bar's items, each menu as it opens, where every control below the bar
// stands on the pages, and the pictures of those pages.
#pragma once

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "main_window_fixture.h"
#include "message_box_probe.h"

namespace mainwindow_test {

struct WindowLook {
  QSize barSize;
  // Each item of the menu bar: its text and its place in the bar.
  std::vector<std::pair<QString, QRect>> barItems;
  // By "menu <title>": the open menu's own rectangle, then the places of its
  // commands; and its picture.
  std::map<QString, std::vector<QRect>> menuItems;
  std::map<QString, QImage> menuPictures;
  // By "<page> <path>", the path of object names (class names where a widget
  // has none) from the window: each shown control's place in the window.
  std::map<QString, QRect> layout;
  // By page: the picture of the window below the menu bar (none when the
  // look was taken without pictures).
  std::map<QString, QImage> pages;
};

// A widget's name in a path: its object name, else its class name.
inline QString PathName(const QWidget* w) {
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// A widget's path from `window`: its names and those of its parents, each
// with its place among the siblings of that name where it is not the first.
inline QString PathFrom(const QWidget* window, const QWidget* w) {
  QStringList parts;
  for (const QWidget* at = w; at && at != window; at = at->parentWidget()) {
    const QString name = PathName(at);
    int index = 0;
    if (const QWidget* parent = at->parentWidget())
      for (const QObject* sibling : parent->children()) {
        if (sibling == at) break;
        auto* other = qobject_cast<const QWidget*>(sibling);
        if (other && !other->isWindow() && PathName(other) == name) ++index;
      }
    parts.prepend(index ? name + QLatin1Char('#') + QString::number(index) : name);
  }
  return parts.join(QLatin1Char('/'));
}

// The pages whose layout and pictures a look holds.
inline constexpr WalkedPage kLookedAtPages[] = {
    {COrvix2889_TestDlg::kNavRoot, "start"},
    {COrvix2889_TestDlg::kNavPortConfig, "port-configuration"},
    {COrvix2889_TestDlg::kNavErrorFiltering, "error-filtering"},
    {COrvix2889_TestDlg::kNavForwarding, "forwarding"},
    {COrvix2889_TestDlg::kNavAddressCaching, "address-caching"},
    {COrvix2889_TestDlg::kNavFrameSetup, "frame-setup"},
    {COrvix2889_TestDlg::kNavReport, "report"},
};

// The test whose picture the description box shows (the last test page
// shown): its place among the seven tests.
inline int ShownTestPicture(COrvix2889_TestDlg& dlg) {
  constexpr int kTests = COrvix2889_TestDlg::kNavAddressCaching - COrvix2889_TestDlg::kNavErrorFiltering + 1;
  for (int i = 0; i < kTests; ++i)
    if (QWidget* picture = dlg.Control(COrvix2889_TestDlg::kTestPictureIds[i]); picture && picture->isVisibleTo(&dlg))
      return i;
  return 0;
}

// The look of `dlg` as it is now; pictures of it go under "look-<name>-...".
// Without `pagePictures` only the places of the page's controls count (a
// page that shows a run's made-up counts and times is drawn otherwise every
// run). The window is left on its start page with the test picture it
// showed before.
inline WindowLook LookOf(COrvix2889_TestDlg& dlg, const QString& name, bool pagePictures = true) {
  const int testPicture = ShownTestPicture(dlg);
  WindowLook look;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  QMenuBar* bar = dlg.MainMenu();
  look.barSize = bar->size();
  for (QAction* popup : bar->actions()) {
    look.barItems.emplace_back(popup->text(), bar->actionGeometry(popup));
    QMenu* menu = popup->menu();
    if (!menu) continue;
    const QString key = QStringLiteral("menu ") + testsupport::WithoutAccessKey(popup->text());
    menu->popup(bar->mapToGlobal(bar->actionGeometry(popup).bottomLeft()));
    QCoreApplication::processEvents();
    std::vector<QRect>& items = look.menuItems[key];
    items.push_back(menu->rect());
    for (QAction* action : menu->actions()) items.push_back(menu->actionGeometry(action));
    look.menuPictures[key] = menu->grab().toImage();
    SaveScreenshot(*menu, QStringLiteral("look-%1-menu-%2").arg(name).arg(look.menuPictures.size()));
    menu->hide();
    QCoreApplication::processEvents();
  }
  for (const WalkedPage& page : kLookedAtPages) {
    dlg.SelectNavItem(page.item);
    QCoreApplication::processEvents();
    const QString pageName = QString::fromLatin1(page.name);
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
      if (w->isWindow() || !w->isVisibleTo(&dlg) || qobject_cast<QMenu*>(w) || w == bar) continue;
      look.layout[pageName + QLatin1Char(' ') + PathFrom(&dlg, w)] = QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size());
    }
    if (pagePictures) {
      const int top = bar->geometry().bottom() + 1;
      look.pages[pageName] = dlg.grab(QRect(0, top, dlg.width(), dlg.height() - top)).toImage();
    }
    SaveScreenshot(dlg, QStringLiteral("look-%1-%2").arg(name, pageName));
  }
  dlg.SelectNavItem(COrvix2889_TestDlg::kNavErrorFiltering + testPicture);
  dlg.SelectNavItem(COrvix2889_TestDlg::kNavRoot);
  return look;
}

// How many pixels two pictures differ in (all of them when their sizes do).
inline qsizetype DifferentPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return qsizetype(std::max(a.width() * a.height(), b.width() * b.height()));
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  qsizetype different = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int column = 0; column < x.width(); ++column) different += x.pixel(column, row) != y.pixel(column, row);
  return different;
}

inline QString RectText(const QRect& r) {
  return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// One line for each way in which `seen` differs from `start`, the look of a
// start in the same language.
inline QStringList LookDifferences(const WindowLook& start, const WindowLook& seen) {
  QStringList faults;
  if (seen.barSize != start.barSize)
    faults << QStringLiteral("menu bar %1 x %2, at a start %3 x %4")
                  .arg(seen.barSize.width())
                  .arg(seen.barSize.height())
                  .arg(start.barSize.width())
                  .arg(start.barSize.height());
  if (seen.barItems.size() != start.barItems.size())
    faults << QStringLiteral("%1 menu bar items, at a start %2").arg(seen.barItems.size()).arg(start.barItems.size());
  for (std::size_t i = 0; i < std::min(seen.barItems.size(), start.barItems.size()); ++i)
    if (seen.barItems[i] != start.barItems[i])
      faults << QStringLiteral("menu bar item \"%1\" at %2, at a start \"%3\" at %4")
                    .arg(seen.barItems[i].first, RectText(seen.barItems[i].second), start.barItems[i].first,
                         RectText(start.barItems[i].second));
  for (const auto& [menu, items] : start.menuItems) {
    const auto it = seen.menuItems.find(menu);
    if (it == seen.menuItems.end()) {
      faults << menu + QStringLiteral(" missing");
      continue;
    }
    for (std::size_t i = 0; i < std::max(items.size(), it->second.size()); ++i) {
      const QRect want = i < items.size() ? items[i] : QRect();
      const QRect got = i < it->second.size() ? it->second[i] : QRect();
      if (got != want)
        faults << QStringLiteral("%1 %2 %3, at a start %4")
                      .arg(menu, i == 0 ? QStringLiteral("itself") : QStringLiteral("item %1").arg(i), RectText(got),
                           RectText(want));
    }
    if (const qsizetype n = DifferentPixels(start.menuPictures.at(menu), seen.menuPictures.at(menu)))
      faults << QStringLiteral("%1 drawn otherwise than at a start in %2 pixels").arg(menu).arg(n);
  }
  for (const auto& [path, place] : start.layout) {
    const auto it = seen.layout.find(path);
    if (it == seen.layout.end())
      faults << path + QStringLiteral(" not shown, at a start at ") + RectText(place);
    else if (it->second != place)
      faults << path + QStringLiteral(" at ") + RectText(it->second) + QStringLiteral(", at a start at ") +
                    RectText(place);
  }
  for (const auto& [path, place] : seen.layout)
    if (!start.layout.count(path))
      faults << path + QStringLiteral(" shown at ") + RectText(place) + QStringLiteral(", not at a start");
  for (const auto& [page, picture] : start.pages) {
    const auto it = seen.pages.find(page);
    if (it == seen.pages.end()) continue;
    if (const qsizetype n = DifferentPixels(picture, it->second))
      faults << QStringLiteral("page %1 drawn otherwise than at a start in %2 pixels").arg(page).arg(n);
  }
  return faults;
}

}  // namespace mainwindow_test
