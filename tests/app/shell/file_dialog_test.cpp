// Qt's file dialogs as the program opens them show their texts whole: the
// columns of the folder's files, the places of the side bar, the caption;
// in English and in Japanese, whose names are longer.
#include "file_dialog.h"
#include "progress_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QListView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeView>

#include "qt_app_environment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_file_dialog"});

// A configuration folder as the program fills it.
struct ConfigFolder {
  QTemporaryDir dir;
  ConfigFolder() {
    for (const char* name : {"Default_Config.xml", "Orvix-2889_New_DUT_Device_2025-12-24_11-46-48.xml"}) {
      QFile file(dir.filePath(QString::fromLatin1(name)));
      if (file.open(QIODevice::WriteOnly)) file.write("<?xml version=\"1.0\"?><Config/>\n");
    }
  }
};

TEST(FileDialogs, ShowTheirColumnsAndPlacesWhole) {
  ConfigFolder folder;
  ASSERT_TRUE(folder.dir.isValid());
  for (const char* language : {"", "ja", "zh_CN"}) {
    SCOPED_TRACE(*language ? language : "en");
    QTranslator qt;
    if (*language != '\0') {
      ASSERT_TRUE(qt.load(QStringLiteral("qtbase_%1").arg(QLatin1String(language)),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
      QCoreApplication::installTranslator(&qt);
    }
    for (const bool save : {false, true}) {
      SCOPED_TRACE(save ? "save" : "open");
      QFileDialog dialog(nullptr, QString(), folder.dir.path());
      dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
      dialog.setNameFilter(QStringLiteral("XML Files (*.xml)"));
      FitFileDialog(dialog);
      dialog.show();
      auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
      ASSERT_NE(details, nullptr);
      ASSERT_TRUE(testsupport::SpinUntil(
          [&] { return details->model()->rowCount(details->rootIndex()) >= 2; }, 5000));
      QCoreApplication::processEvents();
      QHeaderView* header = details->header();
      int columns = 0;
      for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        ++columns;
        EXPECT_GE(header->sectionSize(column), static_cast<QAbstractItemView*>(details)->sizeHintForColumn(column)) << "column " << column;
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "heading " << column;
      }
      EXPECT_GE(columns, 4);
      // The columns in view without scrolling, unless the dialog already
      // takes what the screen gives it; the dialog on the screen.
      const QRect screen = dialog.screen()->availableGeometry();
      if (dialog.width() < screen.width() * 9 / 10 - 1) {
        EXPECT_GE(details->viewport()->width(), header->length()) << dialog.width();
      }
      EXPECT_LE(dialog.width(), screen.width());
      EXPECT_LE(dialog.height(), screen.height());
      auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
      ASSERT_NE(sidebar, nullptr);
      EXPECT_GE(sidebar->viewport()->width(), sidebar->sizeHintForColumn(0));
      dialog.hide();
    }
    QCoreApplication::removeTranslator(&qt);
  }
}

// The "Detecting Zyloom System..." window is as wide as its caption.
TEST(FileDialogs, TheDetectingWindowShowsItsCaptionWhole) {
  CWaitConnect wait;
  EXPECT_GE(wait.width(), WholeCaptionWidth(wait));
  EXPECT_GT(WholeCaptionWidth(wait), 165);
}

}  // namespace
