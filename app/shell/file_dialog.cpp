#include "file_dialog.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>

namespace {

// The frame around a title holds the window's icon and three buttons.
constexpr int kTitleBarChrome = 150;
// The room an item view takes beside its texts: frame, margins, scroll bar.
constexpr int kViewChrome = 40;

// The width each column of the detail view needs for the texts it shows
// now, and no narrower than its heading.
void FitColumns(QTreeView* view) {
  QHeaderView* header = view->header();
  int total = 0;
  for (int column = 0; column < header->count(); ++column) {
    if (header->isSectionHidden(column)) continue;
    const int needed = std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column), header->sectionSizeHint(column));
    if (header->sectionSize(column) < needed) header->resizeSection(column, needed);
    total += header->sectionSize(column);
  }
  // The dialog grows to show every column, as far as the screen allows.
  QWidget* dialog = view->window();
  const int missing = total + kViewChrome - view->viewport()->width();
  if (missing > 0 && dialog) {
    const QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    const int most = screen ? screen->availableGeometry().width() * 9 / 10 : dialog->width() + missing;
    dialog->resize(std::min(most, dialog->width() + missing), dialog->height());
  }
}

// The side bar as wide as its longest place.
void FitSideBar(QFileDialog& dialog) {
  auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
  auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  if (sidebar == nullptr || splitter == nullptr || splitter->count() < 2) return;
  const int needed = sidebar->sizeHintForColumn(0) + kViewChrome;
  QList<int> sizes = splitter->sizes();
  if (sizes.size() < 2 || sizes[0] >= needed) return;
  const int total = sizes[0] + sizes[1];
  sizes[0] = needed;
  sizes[1] = std::max(total - needed, 200);
  splitter->setSizes(sizes);
}

// The names Qt gives the entries that are not files (the type column of a
// folder, the root, a broken link). Qt's own Chinese and Japanese catalogues
// lack them; the program's catalogues, which Qt asks first, hold them under
// Qt's context.
[[maybe_unused]] constexpr const char* kEntryKindNames[] = {
    QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Drive"),
    QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Unknown"),
};
[[maybe_unused]] constexpr struct {
  const char* source;
  const char* comment;
} kEntryKindNamesByPlatform[] = {
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Folder", "All other platforms"),
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Shortcut", "All other platforms"),
};

// The folder's files with their sizes and dates in the program's language:
// Qt's file model writes them in the system's locale, which the language
// command does not change (it sets the default locale, by which the model
// names the file types already).
class LanguageDetails : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (files == nullptr || role != Qt::DisplayRole || !index.isValid()) return QIdentityProxyModel::data(index, role);
    const QModelIndex file = mapToSource(index);
    constexpr int kSizeColumn = 1;
    constexpr int kDateColumn = 3;
    if (index.column() == kSizeColumn) {
      if (files->isDir(file)) return QIdentityProxyModel::data(index, role);
      return QLocale().formattedDataSize(files->size(file));
    }
    if (index.column() == kDateColumn) {
      const QDateTime modified = files->lastModified(file);
      return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
    }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

int WholeCaptionWidth(const QWidget& window) {
  QFont titleFont = window.font();
  titleFont.setBold(true);
  return QFontMetrics(titleFont).horizontalAdvance(window.windowTitle()) + kTitleBarChrome;
}

void FitFileDialog(QFileDialog& dialog) {
  // Qt's own dialog, whose size the program can set (a platform's native
  // one sizes itself).
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setViewMode(QFileDialog::Detail);
  if (dialog.proxyModel() == nullptr) dialog.setProxyModel(new LanguageDetails(&dialog));
  const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
  const QSize room = screen ? screen->availableGeometry().size() * 9 / 10 : QSize(1024, 700);
  // A size at which the name, size, type and date columns and the side bar
  // show typical texts; the columns then take what their texts need.
  const QSize wanted(std::max({dialog.sizeHint().width(), 820, WholeCaptionWidth(dialog)}),
                     std::max(dialog.sizeHint().height(), 480));
  dialog.resize(wanted.boundedTo(room));
  FitSideBar(dialog);
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (details == nullptr) return;
  FitColumns(details);
  if (model != nullptr)
    QObject::connect(model, &QFileSystemModel::directoryLoaded, details, [details, &dialog] {
      FitColumns(details);
      FitSideBar(dialog);
    });
}
