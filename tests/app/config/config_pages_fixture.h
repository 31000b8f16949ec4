// The program's real pages without the main window, for the configuration
// binding: the port configuration page, the test configuration view with its
// eight pages, the frame setup page and a navigation tree with the seven
// test check marks, wired as the main window wires them.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "app_state.h"
#include "config_binding.h"
#include "frame_setup.h"
#include "page_config_controls.h"
#include "port_config.h"
#include "qt_app_environment.h"
#include "records.h"
#include "string_table.h"
#include "test_config.h"
#include "xml_document.h"

namespace configtest {

inline std::u16string U16(const QString& text) { return text.toStdU16String(); }
inline QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// The whole configuration the pages show, as a save would write it.
inline std::u16string Snapshot(const config::PageControls& pages) {
  XmlDocument doc;
  config::SaveConfiguration(pages, doc);
  return doc.DocumentText();
}

inline std::string ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), size_t(bytes.size()));
}

struct RealPages {
  CPortConfig portConfig;
  CTestConfig testConfig;
  CFrameSetup frameSetup;
  QTreeWidget navTree;
  MainDialogRecords records;
  std::unique_ptr<PageConfigControls> controls;

  // `withTestItems` false: the tree has no "Test Configuration" item.
  explicit RealPages(bool withTestItems = true) {
    portConfig.OnInitDialog();
    testConfig.OnInitDialog();
    testConfig.SetPairRecords(&records);
    QObject::connect(&frameSetup, &CFrameSetup::vlanChanged, &testConfig.m_page1, &CTestPage1::OnVlanChanged);
    testConfig.m_page1.OnVlanChanged(frameSetup.IsVlanEnabled());
    auto* root = new QTreeWidgetItem(&navTree, QStringList{QStringLiteral("ZyTarn-301C")});
    new QTreeWidgetItem(root, QStringList{Str(3088)});
    if (withTestItems) {
      auto* tests = new QTreeWidgetItem(root, QStringList{Str(3089)});
      for (int id = 3014; id <= 3020; ++id) {
        auto* item = new QTreeWidgetItem(tests, QStringList{Str(id)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
      }
    }
    controls = std::make_unique<PageConfigControls>(portConfig, testConfig, frameSetup, &navTree, &records);
  }

  QTreeWidgetItem* TestItem(int captionId) {
    const auto found = navTree.findItems(Str(captionId), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
};

}  // namespace configtest
