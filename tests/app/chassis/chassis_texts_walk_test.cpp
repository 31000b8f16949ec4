// Select Config, the Reserved Page and Port Remapping of the chassis edition
// in Simplified Chinese and in Japanese, against the chassis server
// simulator: every text a user reads on them follows a language switch at
// once, also the reservation tree's entries, a tree filled in the chosen
// language shows it, and what stays in English is only names, units and
// abbreviations. Pictures go to <build>/screenshots/chassis-<language>-<dialog>.png.
#include "chassis_fixture.h"
#include "language_switch.h"
#include "text_fitting.h"
#include "translation.h"
#include "visible_texts.h"

#include <map>

#include "chassis_dialogs.h"

using namespace chassis_road_test;
using visible_texts::ShownText;

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = mainwindow_test::AddMainWindowApp();

// Words that stay as they are in every language: the card models, the
// abbreviations and the button that keeps its name in Japanese.
const QSet<QString> kStaysAsItIs = {
    QStringLiteral("DUT"),  QStringLiteral("OK"),   QStringLiteral("FPGA"), QStringLiteral("Tq"), QStringLiteral("Vz"),
    QStringLiteral("TQ"),   QStringLiteral("POF"),  QStringLiteral("L"),    QStringLiteral("Lite"),
};

class ChassisTextsWalk : public ChassisRoad {
 protected:
  void SetUp() override {
    LanguageResources::SetFolder(QStringLiteral(ORVIX_LANG_FOLDER));
    ChassisRoad::SetUp();
  }
  void TearDown() override {
    SelectProgramCatalogues({});
    LanguageResources::SetFolder({});
    ChassisRoad::TearDown();
  }

  static void Switch(const QString& catalogue) {
    SelectProgramCatalogues(catalogue);
    RelabelAllWindows();
  }

  // Every text of `dialog`, the reservation tree's collapsed items too.
  static std::vector<ShownText> TextsOf(QWidget& dialog) {
    QCoreApplication::processEvents();
    return visible_texts::VisibleTexts(&dialog);
  }

  void Check(QWidget& dialog, const QString& name) {
    const std::vector<ShownText> shown = TextsOf(dialog);
    if (language_ == QLatin1String("en")) {
      english_[name] = visible_texts::TextSet(shown);
      return;
    }
    mainwindow_test::SaveScreenshot(dialog, QStringLiteral("chassis-%1-%2").arg(language_, name));
    for (const QString& line : visible_texts::Lines(visible_texts::StillEnglish(shown, english_[name], kStaysAsItIs)))
      leftovers_ << language_ + QLatin1Char(' ') + name + QStringLiteral(": ") + line;
    for (const QString& line : visible_texts::Lines(visible_texts::ForeignPunctuation(shown)))
      otherForm_ << language_ + QLatin1Char(' ') + name + QStringLiteral(": ") + line;
    ++checked_;
  }

  // The three dialogs, each on screen in turn.
  void CheckAll() {
    for (auto [dialog, name] : {std::pair<QDialog*, const char*>{&select_, "select-config"},
                                {&reserve_, "reserved-page"}, {&remap_, "port-remapping"}}) {
      const bool wasShown = dialog->isVisible();
      dialog->show();
      if (dialog == &select_) select_.adjustSize();
      Check(*dialog, QString::fromLatin1(name));
      if (!wasShown) dialog->hide();
    }
  }

  QString language_ = QStringLiteral("en");
  std::map<QString, QSet<QString>> english_;
  QStringList leftovers_;
  QStringList otherForm_;
  int checked_ = 0;
};

TEST_F(ChassisTextsWalk, EveryChassisDialogFollowsEachSwitch) {
  // A configuration with two ports the chassis lacks: Select Config opens
  // Port Remapping; a new configuration fills the Reserved Page's tree.
  ConfigFile f;
  f.ports = {{7, 1, '4'}, {7, 2, '4'}, {13, 1, '4'}, {14, 1, '4'}};
  f.kindCounts = {{QStringLiteral("Port_1G_Fiber"), 4}};
  f.pairs[TestTab::ErrorFiltering] = {QStringLiteral("(1, 13, 1)-->(1, 7, 1)")};
  Open(WriteConfig(f));
  ASSERT_TRUE(remap_.isVisible());
  remap_.OnYes();
  reserve_.FillPortTree();
  ASSERT_FALSE(reserve_.PortItems().empty());
  reserve_.Tree()->expandAll();
  CheckAll();
  const QString chassisEnglish = reserve_.Tree()->topLevelItem(0)->child(0)->text(0);
  EXPECT_EQ(chassisEnglish, QStringLiteral("Chassis(1)"));

  language_ = QStringLiteral("zh");
  Switch(QStringLiteral("zh_CN"));
  EXPECT_EQ(reserve_.Tree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("机箱(1)"));
  CheckAll();
  // A tree filled in Chinese is Chinese from the start.
  reserve_.FillPortTree();
  reserve_.Tree()->expandAll();
  Check(reserve_, QStringLiteral("reserved-page-filled"));

  language_ = QStringLiteral("ja");
  Switch(QStringLiteral("ja"));
  CheckAll();
  EXPECT_EQ(reserve_.Tree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("シャーシ(1)"));
  // The legend keeps the compound "FPGA/ファームウェア" on one line.
  reserve_.show();
  const auto* legend = reserve_.findChild<BetweenWordsLabel*>(QString::number(CReServe::kBlockedText));
  ASSERT_NE(legend, nullptr);
  EXPECT_TRUE(legend->ShownLines().contains(QStringLiteral("FPGA/ファームウェア"))) << legend->ShownLines().toStdString();

  // Back in English the dialogs show what they showed at first.
  language_ = QStringLiteral("en-again");
  Switch({});
  for (auto [dialog, name] : {std::pair<QDialog*, const char*>{&select_, "select-config"},
                              {&reserve_, "reserved-page"}, {&remap_, "port-remapping"}})
    EXPECT_EQ(visible_texts::TextSet(TextsOf(*dialog)), english_[QString::fromLatin1(name)]) << name;
  EXPECT_EQ(reserve_.Tree()->topLevelItem(0)->child(0)->text(0), chassisEnglish);

  EXPECT_EQ(checked_, 7);
  EXPECT_TRUE(leftovers_.isEmpty()) << leftovers_.size() << " texts still in English:\n"
                                    << leftovers_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(otherForm_.isEmpty()) << otherForm_.size() << " texts with a colon or bracket of another form:\n"
                                    << otherForm_.join(QLatin1Char('\n')).toStdString();
}

// The dialog that connects to a chassis server follows each switch too;
// the server's product name stays.
TEST(ConnectServerTexts, FollowEachSwitch) {
  LanguageResources::SetFolder(QStringLiteral(ORVIX_LANG_FOLDER));
  CConnectServer dialog;
  dialog.show();
  QCoreApplication::processEvents();
  const QSet<QString> english = visible_texts::TextSet(visible_texts::VisibleTexts(&dialog));
  ASSERT_TRUE(english.contains(QStringLiteral("Remote Host")));
  const QSet<QString> staysAsItIs = {QStringLiteral("ZyServer"), QStringLiteral("demo")};
  for (const char* catalogue : {"zh_CN", "ja"}) {
    SCOPED_TRACE(catalogue);
    SelectProgramCatalogues(QString::fromLatin1(catalogue));
    RelabelAllWindows();
    QCoreApplication::processEvents();
    const QStringList leftovers = visible_texts::Lines(
        visible_texts::StillEnglish(visible_texts::VisibleTexts(&dialog), english, staysAsItIs));
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char('\n')).toStdString();
  }
  SelectProgramCatalogues({});
  RelabelAllWindows();
  QCoreApplication::processEvents();
  EXPECT_EQ(visible_texts::TextSet(visible_texts::VisibleTexts(&dialog)), english);
  LanguageResources::SetFolder({});
}

}  // namespace
