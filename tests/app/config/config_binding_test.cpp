// The configuration file against the program's real pages: the golden file,
// the round trip of every control, the reading rules and value forms, the
// proposed file name, the UTF-16 form and the Reset defaults.
#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QDir>
#include <QListWidget>
#include <QLocale>
#include <QTreeWidget>

#include <functional>
#include <vector>

#include "config_pages_fixture.h"
#include "custom_size_dialog.h"
#include "default_locales.h"
#include "learning_setup_dialog.h"

using namespace configtest;
using config::Control;
using config::Handler;
using config::Place;

namespace {

// Checks saving, loading and resetting of the configuration on the real pages. One set of distinct
// values is put into the controls and saved, and the result must equal the golden file; most
// loading tests start from that golden text, change one spot with Replace, load it and look at the
// widgets. Two tables of readers, EveryControl for the file and ResetTable for the defaults,
// bypass the binding, so a value bound to the wrong control is noticed. Direction and test flags
// live in the process-wide application state, which separate page sets share, so the fixture
// resets it around each test.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_config_binding"});

QString GoldenPath() { return QStringLiteral(ORVIX_CONFIG_TEST_DATA "/golden_config.xml"); }

// The custom lists of the golden configuration, by page.
QStringList GoldenSizes(int page) {
  // The lists differ in length, so a list that lands on another page shows. The Broadcast Latency
  // list runs from high to low, which would reveal sorting, and uses 2036 and 60, the two ends of
  // the range that custom sizes are held to.
  switch (page) {
    case TestPage::Forwarding: return {QStringLiteral("64"), QStringLiteral("512"), QStringLiteral("1518")};
    case TestPage::BroadcastLatency: return {QStringLiteral("2036"), QStringLiteral("60")};
    case TestPage::ForwardPressure: return {QStringLiteral("128")};
    default: return {};  // Broadcast Forwarding: an empty list
  }
}

// Puts a distinct value into every control the file holds, so that a value
// that lands in the wrong control shows.
void FillDistinctValues(config::PageControls& pages) {
  // Counts each element of the tree, groups and Version included, and a plain text field gets 3000
  // plus its number: the 43rd element holds "3043". Inserting an element therefore shifts the
  // values of the text fields behind it, and the golden file has to be written again.
  int counter = 0;
  // A std::function, because the lambda calls itself for the children of a group and a plain
  // lambda has no name to call itself by. It captures by reference, so the counter runs on through
  // nested groups.
  std::function<void(const std::vector<config::Element>&)> fill = [&](const std::vector<config::Element>& elements) {
        for (const config::Element& e : elements) {
          const QString name = QString::fromStdU16String(std::u16string(e.name));
          const Control& c = e.control;
          ++counter;
          switch (e.form) {
            case config::Form::Group: fill(e.children); break;
            case config::Form::Text:
            case config::Form::TextSetsBound:
              // The version is left alone: loading compares it exactly, and a number in its place
              // would make the saved file unreadable for the program.
              if (name == QStringLiteral("Version")) break;
              pages.SetText(c, QString::number(3000 + counter));
              break;
            case config::Form::MediaSpeed:
              // Port A gets 100M and port B 10M, so swapped ports would show. The speed test
              // further down relies on 100M belonging to port A.
              pages.SetText(c, c.page == 1 ? QStringLiteral("100M") : QStringLiteral("10M"));
              break;
            case config::Form::Check:
              // VLAN and Resolution on: their handlers then keep the values.
              pages.SetChecked(c, name == QStringLiteral("Enable_VLAN") || name == QStringLiteral("Enable_Resolution") ||
                                      counter % 2 == 0);
              break;
            // Even test pages are switched on and odd ones off. The round trip sets the opposite
            // pattern before it loads, so each flag has to change.
            case config::Form::Flag: pages.SetTestEnabled(c.page, c.page % 2 == 0); break;
            case config::Form::LearningMode: pages.Select(c, counter % 3); break;
            case config::Form::Measurements:
              // Goes through the handler and not just the radio button, because other controls
              // follow the choice. Forwarding is saved as "Serch" and Broadcast Forwarding as
              // "Profile", so both forms are in the golden file.
              pages.Run(c.page == TestPage::Forwarding ? Handler::BinarySearch : Handler::StepUp, c.page);
              break;
            case config::Form::ApproachingMethod:
              // One radio button is switched on and the other off explicitly; the golden file then
              // holds "Once".
              pages.SetChecked({c.place, c.page, 1035}, true);
              pages.SetChecked(c, false);
              break;
            // The first gap entry is saved as 88, the second protocol entry as IPv4-0x0800. The
            // value tests below search the golden text for exactly these, so changing an index
            // here means changing their search texts too.
            case config::Form::GapTime: pages.Select(c, 0); break;
            case config::Form::ProtocolType: pages.Select(c, 1); break;
            case config::Form::VlanPriority: pages.Select(c, 5); break;
            case config::Form::Direction: pages.Run(Handler::DirectionBtoA); break;
            case config::Form::CustomList: pages.LoadCustomSizes(c.page, GoldenSizes(c.page)); break;
            case config::Form::TrafficPattern: break;  // not in a saved configuration
          }
        }
      };
  // The walk has to come first: the lines after it overwrite some of its numbered texts with
  // special values.
  fill(config::ConfigurationTree());
  // Texts of their own: the field's mask, escaped characters, an empty value.
  pages.SetText({Place::PortConfig, 0, 1318}, QStringLiteral("0A-1B-2C-3D-4E-5F"));
  // The arrays are indexed by the grid column itself, which is why their first two entries are
  // unused. Column 1 keeps the media speed from the walk. The two rows differ in each column, and
  // port B's "<&>" makes the saved file contain escapes.
  for (int column = 2; column <= 5; ++column) {
    const char* rowA[] = {"", "", "Half", "On", "0x55AA", "Force"};
    const char* rowB[] = {"", "", "Full", "Off", "<&>", "Auto"};
    pages.SetText({Place::PortGrid, 1, column}, QString::fromLatin1(rowA[column]));
    pages.SetText({Place::PortGrid, 2, column}, QString::fromLatin1(rowB[column]));
  }
  // An empty text is a case of its own: it must be written as an empty-element tag and come back
  // empty, not keep what the field held before.
  pages.SetText({Place::TestPage, TestPage::Forwarding, 1036}, QString());
}

// The text of the element at `path` ("Test_Config/Forwarding_Test/Duration").
std::optional<QString> ElementAt(XmlDocument& doc, const QString& path) {
  // Starts again from the top, so calls with different paths on one document do not depend on
  // their order. Each part but the last is entered after it is found; for
  // "Test_Config/Forwarding_Test/Duration" that means entering twice and then reading the text of
  // the third. A part that is not found gives no value, which differs from an empty element.
  doc.ResetCursor();
  const QStringList parts = path.split(QLatin1Char('/'));
  for (int i = 0; i < parts.size(); ++i) {
    if (!doc.FindChildElement(U16(parts[i]))) return std::nullopt;
    if (i + 1 < parts.size()) doc.EnterElement();
  }
  return Q(doc.GetChildText());
}

// Reads the file anew on each call, so a test may move the cursor of its document or save into it
// without disturbing another. The load is checked with EXPECT because an ASSERT cannot be used in
// a function that returns a value.
XmlDocument GoldenDocument() {
  XmlDocument doc;
  EXPECT_TRUE(doc.LoadFile(QFile::encodeName(GoldenPath()).toStdString()));
  return doc;
}

std::u16string GoldenText() { return GoldenDocument().DocumentText(); }

// Loads `text` into `pages`; the log lines land in `log`.
config::LoadResult Load(RealPages& pages, const std::u16string& text, QStringList* log = nullptr,
                        config::LoadOptions options = {}) {
  // The options are taken by value, so the caller's set stays unchanged when the log function is
  // put in. That function replaces one the caller may have set; with a null list the lines are
  // dropped.
  XmlDocument doc(text);
  options.log = [log](const QString& line) {
    if (log) *log << line;
  };
  return config::LoadConfiguration(doc, *pages.controls, options);
}

// The file that pages holding distinct values save to (empty when it could
// not be written).
std::string SavedBytesOfDistinctValues() {
  // Builds new pages and a new document on each call, so the bytes depend on nothing but the
  // values filled in, the application state and the default locale.
  RealPages pages;
  FillDistinctValues(*pages.controls);
  XmlDocument doc;
  config::SaveConfiguration(*pages.controls, doc);
  std::string bytes;
  EXPECT_TRUE(doc.SaveBytes(bytes));
  return bytes;
}

// Changes the first occurrence only. For a line that several tests share, such as Duration, that
// is the one in the group that comes first in the file. A text that is not found fails the test,
// since otherwise the unchanged file would be loaded and the case would pass without testing
// anything.
std::u16string Replace(std::u16string text, const std::u16string& from, const std::u16string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::u16string::npos) << QString::fromStdU16String(from).toStdString();
  if (at != std::u16string::npos) text.replace(at, from.size(), to);
  return text;
}

// The direction and the test flags are global, so values left by one test would show up in the
// pages of the next.
class ConfigBinding : public ::testing::Test {
 protected:
  void SetUp() override { ResetAppState(appState()); }
  void TearDown() override { ResetAppState(appState()); }
};

// --- Golden file and round trip ------------------------------------------------

TEST_F(ConfigBinding, TheSavedFileEqualsTheGoldenFileByteForByte) {
  const std::string bytes = SavedBytesOfDistinctValues();
  ASSERT_FALSE(bytes.empty());
  // With this variable set, the file is written from the current result first. The comparison
  // below then holds by itself, while the checks of the file's form still mean something. The
  // inner block closes the file before it is read back.
  if (qEnvironmentVariableIsSet("ORVIX_WRITE_GOLDEN")) {
    QFile out(GoldenPath());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.data(), qint64(bytes.size()));
  }
  const std::string golden = ReadFileBytes(GoldenPath());
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(bytes, golden);
  // The form of the file: no mark, a declaration, CR LF after every element,
  // nothing indented, empty values as empty-element tags, escapes, the
  // names as stored files have them.
  EXPECT_TRUE(golden.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Orvix-2889>\r\n<Version>v1.0b016</Version>\r\n"));
  // The checks on the golden text describe the format independently of the comparison, so a golden
  // file that was rewritten with a wrong form still fails. A line break followed by a blank would
  // be indentation, two line breaks in a row an empty line.
  EXPECT_EQ(golden.find("\n "), std::string::npos);
  EXPECT_EQ(golden.find("\r\n\r\n"), std::string::npos);
  EXPECT_NE(golden.find("<Resolution/>\r\n"), std::string::npos);
  EXPECT_NE(golden.find("<Patten>&lt;&amp;&gt;</Patten>\r\n"), std::string::npos);
  EXPECT_NE(golden.find("<Measurements>Serch</Measurements>"), std::string::npos);
  EXPECT_NE(golden.find("<Measurements>Profile</Measurements>"), std::string::npos);
  // A count of zero is followed directly by the next setting, with no size elements between them.
  // That is the empty list of Broadcast Forwarding.
  EXPECT_NE(golden.find("<Custom_Count>0</Custom_Count>\r\n<Measurements>"), std::string::npos);
  EXPECT_NE(golden.find("<Custom_Count>3</Custom_Count>\r\n<CustomSize_1>64</CustomSize_1>\r\n"
                        "<CustomSize_2>512</CustomSize_2>\r\n<CustomSize_3>1518</CustomSize_3>\r\n"),
            std::string::npos);
  EXPECT_TRUE(golden.ends_with("</Frame_Setup>\r\n</Orvix-2889>\r\n"));
}

// The default locale follows the chosen language (Qt's own dialogs use it);
// the values the pages hold and the file keeps are written the same in every
// one, a comma-decimal one too.
TEST_F(ConfigBinding, TheSavedFileIsTheSameWhateverTheDefaultLocale) {
  const std::string golden = ReadFileBytes(GoldenPath());
  ASSERT_FALSE(golden.empty());
  // The state is reset in each turn because filling the pages changes the global flags and
  // direction. The scoped locale covers both filling and saving, so numbers formatted in either
  // step are included.
  for (const QLocale& locale : testsupport::NonEnglishDefaultLocales()) {
    SCOPED_TRACE(locale.name().toStdString());
    testsupport::ScopedDefaultLocale inLocale(locale);
    ResetAppState(appState());
    EXPECT_EQ(SavedBytesOfDistinctValues(), golden);
  }
}

// Every control the file holds, read from its widget by the pages' own ids:
// a value that reaches the wrong control fails here even when the binding
// reads it back from there.
QString EditText(CTestPageBase& page, int id) {
  // A control that is not there gives a marker text with its id. It equals no value in the file,
  // so the row fails with a readable message and no null pointer is used.
  auto* edit = page.ControlAs<QLineEdit>(id);
  return edit ? edit->text() : QStringLiteral("<no edit %1>").arg(id);
}
QString CheckText(QAbstractButton* button) {
  return button ? (button->isChecked() ? QStringLiteral("1") : QStringLiteral("0")) : QStringLiteral("<none>");
}
// Gives "1" or "0" as the file writes check boxes, so the result can be compared with an element's
// text directly. This works for radio buttons too, because both are abstract buttons.
QString PageCheck(CTestPageBase& page, int id) { return CheckText(page.ControlAs<QAbstractButton>(id)); }
QString Flag(int page) { return appState().testEnabled[size_t(page)] ? QStringLiteral("1") : QStringLiteral("0"); }

// Pairs an element's path in the file with a function that reads the same setting from the
// widgets. The path serves to look up the expected text and is also the message when a row fails.
struct Row {
  std::string path;
  std::function<QString(RealPages&)> read;
};

// Builds the table afresh on each call; it holds no pages itself, so one table can read any page
// set. A setting added to the file needs a row here, or just the binding's own reading checks it.
std::vector<Row> EveryControl() {
  std::vector<Row> rows;
  rows.push_back({"Port_Config/Base_MAC_Address", [](RealPages& p) { return p.portConfig.BaseMacEdit()->text(); }});
  const char* cells[] = {"Media_Speed", "Duplex", "Flow_Control", "Patten", "Auto_Negotiate"};
  // Row 1 is port A and row 2 is port B. Column 1 is the media speed, so the name for a column
  // stands one place earlier in the array; column 5 of row 2 is read as
  // "Port_Config/Port_B/Auto_Negotiate".
  for (int row = 1; row <= 2; ++row)
    for (int column = 1; column <= 5; ++column)
      rows.push_back({std::string("Port_Config/Port_") + (row == 1 ? "A/" : "B/") + cells[column - 1],
                      [row, column](RealPages& p) { return p.portConfig.Grid().QuickGetText(column, row); }});
  rows.push_back({"Port_Config/Media_waiting", [](RealPages& p) { return p.portConfig.MinimumWaitEdit()->text(); }});
  rows.push_back({"Port_Config/Media_timeout", [](RealPages& p) { return p.portConfig.TimeoutEdit()->text(); }});
  rows.push_back({"Test_Config/Test_port_pairs", [](RealPages& p) {
                    // The group box and the radio button are found by object names that are their
                    // ids as text. "A->B" needs both the button and the application state to say
                    // so, because the runner's side and the page's side have to agree.
                    auto* a = p.testConfig.findChild<QGroupBox*>(QString::number(CTestConfig::kSourceGroup))
                                  ->findChild<QRadioButton*>(QString::number(CTestConfig::kSourcePortA));
                    return QString::fromLatin1(a->isChecked() && appState().direction == 0 ? "A->B" : "B->A");
                  }});

  using Page = std::function<CTestPageBase&(RealPages&)>;
  // The helpers use the row list by reference and are called just inside this function. The
  // readers they store are called after it has returned, so those copy the page function and the
  // id.
  auto learning = [&rows](const std::string& group, Page page) {
    rows.push_back({group + "/Learning_Mode", [page](RealPages& p) { return page(p).LearningSetup()->ModeText(); }});
    rows.push_back({group + "/Learning_Delay_Time", [page](RealPages& p) { return page(p).LearningSetup()->DelayText(); }});
    rows.push_back({group + "/Frame_Count", [page](RealPages& p) { return page(p).LearningSetup()->FrameCountText(); }});
    rows.push_back({group + "/Frame_Gap", [page](RealPages& p) { return page(p).LearningSetup()->FrameGapText(); }});
  };
  auto edit = [&rows](const std::string& path, Page page, int id) {
    rows.push_back({path, [page, id](RealPages& p) { return EditText(page(p), id); }});
  };
  auto check = [&rows](const std::string& path, Page page, int id) {
    rows.push_back({path, [page, id](RealPages& p) { return PageCheck(page(p), id); }});
  };
  auto flag = [&rows](const std::string& path, int index) {
    rows.push_back({path, [index](RealPages&) { return Flag(index); }});
  };
  auto custom = [&rows](const std::string& group, Page page) {
    rows.push_back({group + "/Custom_Count", [page](RealPages& p) {
                      // The working and the committed list agree after a load.
                      const QStringList sizes = page(p).CustomSize()->Sizes();
                      // A difference between the two lists gives a marker in place of a count, so
                      // a load that filled just one of them fails on this row.
                      if (sizes != page(p).CustomSize()->CommittedSizes()) return QStringLiteral("<committed differs>");
                      return QString::number(sizes.size());
                    }});
    // Three rows are made for each list, however long it is. Where a list is shorter, the reader
    // says "<missing>" and the lookup in the file gives the same word: Broadcast Latency has two
    // sizes, so its third row passes when neither side has one.
    for (int i = 1; i <= 3; ++i)
      rows.push_back({group + "/CustomSize_" + std::to_string(i), [page, i](RealPages& p) {
                        const QStringList sizes = page(p).CustomSize()->Sizes();
                        return i <= sizes.size() ? sizes[i - 1] : QStringLiteral("<missing>");
                      }});
  };

  const std::string ef = "Test_Config/Error_Filtering_Test";
  // The return type is written out because the lambda would otherwise return the page by value.
  // Later readers of this kind need it for the same reason.
  Page p1 = [](RealPages& p) -> CTestPageBase& { return p.testConfig.m_page1; };
  flag(ef + "/Enable_Error_Filtering_Test", TestPage::ErrorFiltering);
  edit(ef + "/Duration", p1, PageControl::DurationEdit);
  edit(ef + "/Number_Of_Trials", p1, PageControl::TrialsEdit);
  edit(ef + "/Wait_for_Read_Counter", p1, CTestPage1::kReadWaitEdit);
  learning(ef, p1);
  // On this page the three size fields have other meanings than on the others: start holds the
  // size, stop the over size and step the under size. The element names differ accordingly.
  edit(ef + "/Size", p1, PageControl::SizeStartEdit);
  edit(ef + "/Over_Size", p1, PageControl::SizeStopEdit);
  edit(ef + "/Under_Size", p1, PageControl::SizeStepEdit);
  check(ef + "/Bi_Directional", p1, CTestPage1::kBiDirectionCheck);
  check(ef + "/Enable_OverSize", p1, CTestPage1::kOverSizeCheck);
  check(ef + "/Enable_UnderSize", p1, CTestPage1::kUnderSizeCheck);
  check(ef + "/Enable_CRC", p1, CTestPage1::kCrcErrorCheck);
  check(ef + "/Enable_Alignment", p1, CTestPage1::kAlignmentErrorCheck);
  check(ef + "/Enable_DribbleBit", p1, CTestPage1::kDribbleBitsCheck);
  edit(ef + "/Load_Start", p1, PageControl::LoadStartEdit);
  edit(ef + "/Load_Stop", p1, PageControl::LoadStopEdit);
  edit(ef + "/Load_Step", p1, PageControl::LoadStepEdit);

  struct Forwarding {
    std::string group, enable;
    int index;
    Page page;
  };
  // Both forwarding tests have the same controls and elements and differ in group name, enabling
  // element and page, so one loop makes 24 rows for each.
  const Forwarding forwarding[] = {
      {"Test_Config/Forwarding_Test", "Enable_Forwarding_Test", TestPage::Forwarding,
       [](RealPages& p) -> CTestPageBase& { return p.testConfig.m_page2; }},
      {"Test_Config/Broadcast_Forwarding_Test", "Enable_Broadcast_Forwarding_Test", TestPage::BroadcastForwarding,
       [](RealPages& p) -> CTestPageBase& { return p.testConfig.m_page5; }},
  };
  for (const Forwarding& f : forwarding) {
    const std::string& g = f.group;
    flag(g + "/" + f.enable, f.index);
    edit(g + "/Duration", f.page, PageControl::DurationEdit);
    edit(g + "/Number_Of_Trials", f.page, PageControl::TrialsEdit);
    edit(g + "/Wait_for_Read_Counter", f.page, ForwardingControl::ReadWaitEdit);
    learning(g, f.page);
    edit(g + "/Start_Size", f.page, PageControl::SizeStartEdit);
    edit(g + "/Stop_Size", f.page, PageControl::SizeStopEdit);
    edit(g + "/Step_Size", f.page, PageControl::SizeStepEdit);
    check(g + "/Bi_Directional", f.page, ForwardingControl::BiDirectionCheck);
    check(g + "/Enable_Custom", f.page, PageControl::CustomCheck);
    custom(g, f.page);
    // A copy for the reader below, which outlives both the loop variable and the array it refers
    // to.
    Page page = f.page;
    rows.push_back({g + "/Measurements", [page](RealPages& p) {
                      CTestPageBase& pg = page(p);
                      // With Step Up chosen the Throughput box must be off, with Binary Search it
                      // must be on. Equal values mean that the radio button was set without its
                      // handler, and the marker makes the row fail even though the button itself
                      // is right.
                      const bool stepUp = PageCheck(pg, ForwardingControl::StepUpRadio) == QStringLiteral("1");
                      // The handler ran: "Throughput" follows Binary Search.
                      if (PageCheck(pg, ForwardingControl::ThroughputCheck) == (stepUp ? QStringLiteral("1") : QStringLiteral("0")))
                        return QStringLiteral("<handler not run>");
                      return stepUp ? QStringLiteral("Profile") : QStringLiteral("Serch");
                    }});
    edit(g + "/Load_Start", f.page, PageControl::LoadStartEdit);
    edit(g + "/Load_Stop", f.page, PageControl::LoadStopEdit);
    edit(g + "/Load_Step", f.page, PageControl::LoadStepEdit);
    edit(g + "/FrameLoss", f.page, ForwardingControl::FrameLossEdit);
    edit(g + "/Resolution", f.page, ForwardingControl::ResolutionEdit);
    edit(g + "/Backoff_Rate", f.page, ForwardingControl::BackoffRateEdit);
  }

  const std::string bl = "Test_Config/Broadcast_Latency_Test";
  Page p6 = [](RealPages& p) -> CTestPageBase& { return p.testConfig.m_page6; };
  flag(bl + "/Enable_Broadcast_Latency_Test", TestPage::BroadcastLatency);
  edit(bl + "/Duration", p6, PageControl::DurationEdit);
  edit(bl + "/Number_Of_Trials", p6, PageControl::TrialsEdit);
  edit(bl + "/Wait_for_Read_Counter", p6, CTestPage6::kReadWaitEdit);
  learning(bl, p6);
  edit(bl + "/Start_Size", p6, PageControl::SizeStartEdit);
  edit(bl + "/Stop_Size", p6, PageControl::SizeStopEdit);
  edit(bl + "/Step_Size", p6, PageControl::SizeStepEdit);
  edit(bl + "/Traffic_Loading", p6, CTestPage6::kTrafficLoadingEdit);
  check(bl + "/Bi_Directional", p6, CTestPage6::kBiDirectionCheck);
  check(bl + "/Enable_Custom", p6, PageControl::CustomCheck);
  custom(bl, p6);

  const std::string fp = "Test_Config/Forward_Pressure_Test";
  Page p7 = [](RealPages& p) -> CTestPageBase& { return p.testConfig.m_page7; };
  flag(fp + "/Enable_Forward_Pressure_Test", TestPage::ForwardPressure);
  edit(fp + "/Duration", p7, PageControl::DurationEdit);
  edit(fp + "/Number_Of_Trials", p7, PageControl::TrialsEdit);
  edit(fp + "/Wait_for_Read_Counter", p7, CTestPage7::kReadWaitEdit);
  learning(fp, p7);
  edit(fp + "/Start_Size", p7, PageControl::SizeStartEdit);
  edit(fp + "/Stop_Size", p7, PageControl::SizeStopEdit);
  edit(fp + "/Step_Size", p7, PageControl::SizeStepEdit);
  check(fp + "/Bi_Directional", p7, CTestPage7::kBiDirectionCheck);
  check(fp + "/Enable_Custom", p7, PageControl::CustomCheck);
  custom(fp, p7);
  rows.push_back({fp + "/IFG", [](RealPages& p) {
                    return p.testConfig.m_page7.ControlAs<QComboBox>(CTestPage7::kGapCombo)->currentText();
                  }});

  const std::string al = "Test_Config/Address_Learning_Test";
  Page p3 = [](RealPages& p) -> CTestPageBase& { return p.testConfig.m_page3; };
  flag(al + "/Enable_Address_Learning_Test", TestPage::AddressLearning);
  edit(al + "/Aging_Time", p3, AddressPageBase::kAgingTimeEdit);
  edit(al + "/Number_Of_Trials", p3, AddressPageBase::kTrialsEdit);
  edit(al + "/Number_Of_Address", p3, CTestPage3::kAddressCountEdit);
  edit(al + "/Size", p3, AddressPageBase::kSizeEdit);
  edit(al + "/Initial", p3, CTestPage3::kRateInitialEdit);
  edit(al + "/Min", p3, CTestPage3::kRateMinEdit);
  // The file's value has two destinations, the edit and the static bound of the page. The marker
  // appears when the edit is right but the bound was not set along with it; the maximum address
  // count below works the same way.
  rows.push_back({al + "/Max", [](RealPages& p) {
                    const QString text = EditText(p.testConfig.m_page3, CTestPage3::kRateMaxEdit);
                    return CTestPage3::s_maxLearningRate == text.toInt() ? text : QStringLiteral("<bound not set>");
                  }});

  const std::string ac = "Test_Config/Address_Caching_Test";
  Page p4 = [](RealPages& p) -> CTestPageBase& { return p.testConfig.m_page4; };
  flag(ac + "/Enable_Address_Caching_Test", TestPage::AddressCaching);
  edit(ac + "/Aging_Time", p4, AddressPageBase::kAgingTimeEdit);
  edit(ac + "/Number_Of_Trials", p4, AddressPageBase::kTrialsEdit);
  edit(ac + "/Learning_Rate", p4, CTestPage4::kLearningRateEdit);
  edit(ac + "/Size", p4, AddressPageBase::kSizeEdit);
  edit(ac + "/Initial", p4, CTestPage4::kAddressInitialEdit);
  edit(ac + "/Min", p4, CTestPage4::kAddressMinEdit);
  rows.push_back({ac + "/Max", [](RealPages& p) {
                    const QString text = EditText(p.testConfig.m_page4, CTestPage4::kAddressMaxEdit);
                    return CTestPage4::s_maxAddressCount == text.toInt() ? text : QStringLiteral("<bound not set>");
                  }});
  check(ac + "/Enable_Resolution", p4, CTestPage4::kResolutionCheck);
  edit(ac + "/Resolution", p4, CTestPage4::kDeviationEdit);
  rows.push_back({ac + "/Approaching_Method", [](RealPages& p) {
                    // Exactly one of the two radio buttons has to be on. Reading just one would
                    // hide a load that left both on or both off.
                    const bool binary = PageCheck(p.testConfig.m_page4, CTestPage4::kBinarySearchRadio) == QStringLiteral("1");
                    const bool once = PageCheck(p.testConfig.m_page4, CTestPage4::kOnceRadio) == QStringLiteral("1");
                    if (binary == once) return QStringLiteral("<both or neither>");
                    return binary ? QStringLiteral("Binary Search") : QStringLiteral("Once");
                  }});

  rows.push_back({"Frame_Setup/Protocol_Type", [](RealPages& p) { return p.frameSetup.ProtocolTypeText(); }});
  rows.push_back({"Frame_Setup/Enable_VLAN", [](RealPages& p) {
                    // The handler ran: the VLAN ID edit follows the box.
                    const bool on = p.frameSetup.IsVlanEnabled();
                    if (p.frameSetup.m_edVlanId->isEnabled() != on) return QStringLiteral("<handler not run>");
                    return on ? QStringLiteral("1") : QStringLiteral("0");
                  }});
  rows.push_back({"Frame_Setup/VLAN_Priority", [](RealPages& p) { return p.frameSetup.VlanPriorityText(); }});
  rows.push_back({"Frame_Setup/VLAN_ID", [](RealPages& p) { return p.frameSetup.VlanIdText(); }});
  return rows;
}

TEST_F(ConfigBinding, SaveThenLoadGivesBackEveryControlOfEveryPage) {
  // The text is taken before the second page set is prepared, because both sets share the global
  // direction and flags; saving the first set later would mix in the values of the second.
  RealPages saved;
  FillDistinctValues(*saved.controls);
  XmlDocument file;
  config::SaveConfiguration(*saved.controls, file);
  const std::u16string text = file.DocumentText();

  // Other pages, set up otherwise: Reset, the other direction, VLAN off,
  // other lists and flags.
  RealPages pages;
  config::ApplyResetDefaults(*pages.controls);
  pages.controls->Run(Handler::DirectionAtoB);
  for (int page : {TestPage::Forwarding, TestPage::BroadcastForwarding, TestPage::BroadcastLatency,
                   TestPage::ForwardPressure})
    pages.controls->LoadCustomSizes(page, {QStringLiteral("1000")});
  for (int page = 0; page < 7; ++page) pages.controls->SetTestEnabled(page, page % 2 == 1);
  // Guards the test itself: if the prepared pages already matched the text, a load that did
  // nothing would pass.
  ASSERT_NE(Snapshot(*pages.controls), text);

  QStringList log;
  ASSERT_EQ(Load(pages, text, &log), config::LoadResult::Loaded);
  EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Q(Snapshot(*pages.controls)).toStdString(), Q(text).toStdString());

  // The expected values come from the golden file and not from the pages' own snapshot. Together
  // with the readers this checks the path from the file to the widget without the saving side of
  // the binding.
  XmlDocument golden = GoldenDocument();
  int checked = 0;
  for (const Row& row : EveryControl()) {
    const QString expected = ElementAt(golden, QString::fromStdString(row.path)).value_or(QStringLiteral("<missing>"));
    EXPECT_EQ(row.read(pages).toStdString(), expected.toStdString()) << row.path;
    ++checked;
  }
  // The table currently gives 141 rows. The lower limit catches a table that has lost a large
  // part, which would otherwise pass with fewer checks.
  EXPECT_GE(checked, 130);
  // The tree's check marks follow the flags.
  EXPECT_EQ(pages.TestItem(3015)->checkState(0), Qt::Unchecked);  // Forwarding, page 1
  EXPECT_EQ(pages.TestItem(3014)->checkState(0), Qt::Checked);
  EXPECT_EQ(appState().direction.load(), 1);
  EXPECT_EQ(pages.testConfig.m_page3.ControlAs<QComboBox>(AddressPageBase::kMonitorPortCombo)->currentIndex(), 0);
}

// The configuration the program starts with is a quick first run, not the
// pages' own defaults (Reset keeps those): it loads as it is, with nothing
// refused or clamped, runs every test, and saves back byte for byte, also
// after Run has checked every page's fields (as tabbing through them does).
TEST_F(ConfigBinding, TheShippedDefaultConfigurationLoadsUnchangedWithEveryTestEnabled) {
  const QString path = QStringLiteral(ORVIX_DEFAULT_CONFIG);
  const std::string bytes = ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty());

  RealPages pages;
  // Filled with other values first, so a setting that the shipped file lacks, or that the load
  // skips, keeps a number from the filling and makes the saved bytes differ. The flags are cleared
  // for the same reason: one that is on afterwards came from the file.
  FillDistinctValues(*pages.controls);
  for (int page = 0; page < TestPage::CongestionControl; ++page) pages.controls->SetTestEnabled(page, false);
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(QFile::encodeName(path).toStdString()));
  QStringList log;
  config::LoadOptions options;
  options.log = [&log](const QString& line) { log << line; };
  ASSERT_EQ(config::LoadConfiguration(doc, *pages.controls, options), config::LoadResult::Loaded);
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
  for (int page = 0; page < TestPage::CongestionControl; ++page)
    EXPECT_TRUE(appState().testEnabled[size_t(page)]) << "test page " << page << " is not enabled";
  // A value the pages clamped or refused would save differently.
  config::SaveConfiguration(*pages.controls, doc);
  std::string saved;
  ASSERT_TRUE(doc.SaveBytes(saved));
  EXPECT_EQ(saved, bytes);

  for (int page = 0; page < TestPage::CongestionControl; ++page)
    pages.testConfig.PageOfIndex(page)->ValidatePageFields();
  config::SaveConfiguration(*pages.controls, doc);
  ASSERT_TRUE(doc.SaveBytes(saved));
  EXPECT_EQ(saved, bytes) << "the fields' checks changed a value";
}

// --- Reading rules ---------------------------------------------------------------

TEST_F(ConfigBinding, AVersionThatIsNotExactlyTheProgramsRefusesTheFileAndChangesNothing) {
  // Each case changes just the version line. The last one removes it from its place and puts it
  // into the first group, which shows that a version is accepted directly below the root and not
  // at a deeper level.
  const std::u16string golden = GoldenText();
  const std::u16string version = u"<Version>v1.0b016</Version>\r\n";
  const struct {
    const char* name;
    std::u16string text;
  } cases[] = {
      {"upper case", Replace(golden, version, u"<Version>V1.0B016</Version>\r\n")},
      {"one letter", Replace(golden, version, u"<Version>v1.0B016</Version>\r\n")},
      {"leading blank", Replace(golden, version, u"<Version> v1.0b016</Version>\r\n")},
      {"trailing blank", Replace(golden, version, u"<Version>v1.0b016 </Version>\r\n")},
      {"older", Replace(golden, version, u"<Version>v1.0b015</Version>\r\n")},
      {"empty", Replace(golden, version, u"<Version/>\r\n")},
      {"missing", Replace(golden, version, u"")},
      {"inside a group", Replace(Replace(golden, version, u""), u"<Port_Config>\r\n", u"<Port_Config>\r\n" + version)},
  };
  for (const auto& c : cases) {
    RealPages pages;
    // The state is recorded before each load, so the comparison also finds a load that sets a few
    // controls before it refuses the file. The flag is checked separately because it lives outside
    // the pages.
    const std::u16string before = Snapshot(*pages.controls);
    const bool flag = appState().testEnabled[TestPage::Forwarding];
    EXPECT_EQ(Load(pages, c.text), config::LoadResult::VersionRefused) << c.name;
    EXPECT_EQ(Snapshot(*pages.controls), before) << c.name;
    EXPECT_EQ(appState().testEnabled[TestPage::Forwarding].load(), flag) << c.name;
  }
  // The root's own name is not compared.
  RealPages pages;
  // Both the opening and the closing tag are renamed, so the text stays well formed.
  const std::u16string renamed =
      Replace(Replace(golden, u"<Orvix-2889>", u"<Other>"), u"</Orvix-2889>", u"</Other>");
  EXPECT_EQ(Load(pages, renamed), config::LoadResult::Loaded);
  EXPECT_EQ(Snapshot(*pages.controls), golden);
}

TEST_F(ConfigBinding, MissingAndMisplacedElementsLeaveTheirControlsAndAreLogged) {
  const std::u16string golden = GoldenText();
  XmlDocument g = GoldenDocument();
  // The values are looked up and not written out, so the test keeps working when the numbers in
  // the golden file shift.
  const QString duration = *ElementAt(g, QStringLiteral("Test_Config/Forwarding_Test/Duration"));
  const QString trials = *ElementAt(g, QStringLiteral("Test_Config/Forwarding_Test/Number_Of_Trials"));
  const std::u16string durationLine = u"<Duration>" + U16(duration) + u"</Duration>\r\n";
  const std::u16string trialsLine = u"<Number_Of_Trials>" + U16(trials) + u"</Number_Of_Trials>\r\n";

  struct Case {
    const char* name;
    std::u16string text;
    // The element whose control must keep what the pages showed.
    std::string keptPath;
    const char* logged;
  };
  const std::u16string forwarding = u"<Forwarding_Test>\r\n";
  // The search for the two lines starts at the Forwarding group because other groups contain
  // elements of the same names. The exchanged lines have the same total length, so nothing else in
  // the text moves.
  const size_t at = golden.find(forwarding);
  ASSERT_NE(at, std::u16string::npos);
  std::u16string swapped = golden;
  // Trials before Duration inside the Forwarding group: Duration is found,
  // Trials then stands behind it and is not.
  swapped.replace(swapped.find(durationLine + trialsLine, at), durationLine.size() + trialsLine.size(),
                  trialsLine + durationLine);
  XmlDocument gd = GoldenDocument();
  const QString underSize = *ElementAt(gd, QStringLiteral("Test_Config/Error_Filtering_Test/Under_Size"));
  const Case cases[] = {
      {"out of order", swapped, "Test_Config/Forwarding_Test/Number_Of_Trials", "Forwarding_Test/Number_Of_Trials"},
      {"missing", Replace(golden, u"<Under_Size>" + U16(underSize) + u"</Under_Size>\r\n", u""),
       "Test_Config/Error_Filtering_Test/Under_Size", "Error_Filtering_Test/Under_Size"},
      {"missing cell", Replace(golden, u"<Duplex>Full</Duplex>\r\n", u""), "Port_Config/Port_B/Duplex",
       "Port_B/Duplex"},
  };
  for (const Case& c : cases) {
    RealPages pages;
    // The defaults give the skipped controls a value the file does not have: trials become 1,
    // while the file holds a number above 3000. Without this, a kept value could not be told from
    // a loaded one.
    config::ApplyResetDefaults(*pages.controls);
    std::vector<Row> rows = EveryControl();
    QString keptBefore;
    for (const Row& row : rows)
      if (row.path == c.keptPath) keptBefore = row.read(pages);
    QStringList log;
    ASSERT_EQ(Load(pages, c.text, &log), config::LoadResult::Loaded) << c.name;
    // The one skipped control is compared with what it showed before, the others with the changed
    // text itself. This shows that a skipped element does not shift the reading of the elements
    // behind it.
    for (const Row& row : rows) {
      if (row.path == c.keptPath) {
        EXPECT_EQ(row.read(pages).toStdString(), keptBefore.toStdString()) << c.name;
      } else {
        XmlDocument doc(c.text);
        EXPECT_EQ(row.read(pages).toStdString(),
                  ElementAt(doc, QString::fromStdString(row.path)).value_or(QStringLiteral("<missing>")).toStdString())
            << c.name << " " << row.path;
      }
    }
    // The size is asserted before the first line is used, since an empty log has none. One line
    // for one skipped element also means that the elements after it were still found.
    ASSERT_EQ(log.size(), 1) << c.name << ": " << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log[0].contains(QString::fromLatin1(c.logged))) << log[0].toStdString();
  }

  // A missing group leaves all of its controls.
  RealPages pages;
  const std::u16string before = Snapshot(*pages.controls);
  const size_t from = golden.find(u"<Frame_Setup>");
  const size_t to = golden.find(u"</Frame_Setup>\r\n");
  std::u16string noFrameSetup = golden;
  // Cuts from the start of the group to the end of its closing line. The closing tag has 14
  // characters and the line break two, hence 16 after its position.
  noFrameSetup.erase(from, to + 16 - from);
  QStringList log;
  ASSERT_EQ(Load(pages, noFrameSetup, &log), config::LoadResult::Loaded);
  XmlDocument beforeDoc(before), afterDoc(Snapshot(*pages.controls));
  // The four settings of the group keep their earlier values, while the duration 3043 checked
  // afterwards shows that the groups before it were still loaded. The log names the group once and
  // not each of its four settings.
  for (const char* path : {"Frame_Setup/Protocol_Type", "Frame_Setup/Enable_VLAN", "Frame_Setup/VLAN_Priority",
                           "Frame_Setup/VLAN_ID"})
    EXPECT_EQ(ElementAt(afterDoc, QString::fromLatin1(path)), ElementAt(beforeDoc, QString::fromLatin1(path))) << path;
  EXPECT_EQ(Q(Snapshot(*pages.controls)).contains(QStringLiteral("<Duration>3043</Duration>")), true);
  EXPECT_EQ(log, QStringList{QStringLiteral(
                     "Configuration: element Orvix-2889/Frame_Setup not found; its setting is left as it was")});
}

TEST_F(ConfigBinding, UnknownElementsAnywhereDoNotDisturbTheKnownOnes) {
  std::u16string text = GoldenText();
  text = Replace(text, u"<Version>", u"<Chassis_ID>3</Chassis_ID>\r\n<Version>");
  // The inner group holds an element with the name of a real setting. A search that went into
  // deeper levels would take its "Half", or lose its place, so the reader has to stay among the
  // direct children.
  text = Replace(text, u"<Port_A>\r\n", u"<Port_A>\r\n<Rate>2</Rate>\r\n<Group><Duplex>Half</Duplex></Group>\r\n");
  text = Replace(text, u"<Test_port_pairs>", u"<Select_Tx_Mode>Pair</Select_Tx_Mode>\r\n<Test_port_pairs>");
  text = Replace(text, u"</Forwarding_Test>", u"<Pair_1_S>(1, 1, 1)</Pair_1_S>\r\n</Forwarding_Test>");
  text = Replace(text, u"<Frame_Setup>", u"<Congestion_Control_Test>\r\n<Duration>9</Duration>\r\n"
                                         u"</Congestion_Control_Test>\r\n<Frame_Setup>");
  RealPages pages;
  QStringList log;
  ASSERT_EQ(Load(pages, text, &log), config::LoadResult::Loaded);
  EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
  // The snapshot equals the golden text, which has none of the added elements: unknown ones are
  // passed over in reading and do not turn up in what the pages save.
  EXPECT_EQ(Snapshot(*pages.controls), GoldenText());
}

TEST_F(ConfigBinding, CustomCountsThatAreNotAUsableNumberGiveAnEmptyListAndAtMostTwentyAreTaken) {
  const std::u16string golden = GoldenText();
  const std::u16string list = u"<Custom_Count>3</Custom_Count>\r\n<CustomSize_1>64</CustomSize_1>\r\n"
                              u"<CustomSize_2>512</CustomSize_2>\r\n<CustomSize_3>1518</CustomSize_3>\r\n";
  std::u16string twentyFive = u"<Custom_Count>25</Custom_Count>\r\n";
  QStringList all;
  // Makes the sizes 101 to 125 for a count of 25. The first twenty, 101 to 120, are expected, with
  // one log line about the rest.
  for (int i = 1; i <= 25; ++i) {
    all << QString::number(100 + i);
    twentyFive += u"<CustomSize_" + U16(QString::number(i)) + u">" + U16(all.back()) + u"</CustomSize_" +
                  U16(QString::number(i)) + u">\r\n";
  }
  // A count of zero, below zero or without a number gives an empty list even when sizes follow,
  // and nothing is logged. A count that is too small cuts the list, so 2 of 3 keeps 64 and 512. A
  // size that is absent within the count is passed over with one log line, and the one after it is
  // still taken.
  const struct {
    const char* name;
    std::u16string replacement;
    QStringList sizes;
    int logLines;
  } cases[] = {
      {"0", u"<Custom_Count>0</Custom_Count>\r\n<CustomSize_1>64</CustomSize_1>\r\n", {}, 0},
      {"-1", u"<Custom_Count>-1</Custom_Count>\r\n<CustomSize_1>64</CustomSize_1>\r\n", {}, 0},
      {"x", u"<Custom_Count>x</Custom_Count>\r\n<CustomSize_1>64</CustomSize_1>\r\n", {}, 0},
      {"empty", u"<Custom_Count/>\r\n", {}, 0},
      {"2 of 3", u"<Custom_Count>2</Custom_Count>\r\n<CustomSize_1>64</CustomSize_1>\r\n"
                 u"<CustomSize_2>512</CustomSize_2>\r\n<CustomSize_3>1518</CustomSize_3>\r\n",
       {QStringLiteral("64"), QStringLiteral("512")}, 0},
      {"25", twentyFive, all.mid(0, 20), 1},
      {"one missing", u"<Custom_Count>3</Custom_Count>\r\n<CustomSize_1>64</CustomSize_1>\r\n"
                      u"<CustomSize_3>1518</CustomSize_3>\r\n",
       {QStringLiteral("64"), QStringLiteral("1518")}, 1},
  };
  for (const auto& c : cases) {
    RealPages pages;
    QStringList log;
    ASSERT_EQ(Load(pages, Replace(golden, list, c.replacement), &log), config::LoadResult::Loaded) << c.name;
    CustomSizeDialog* dialog = pages.testConfig.m_page2.CustomSize();
    // The dialog's working list, its committed list and the static count must agree; a load that
    // updated just the dialog would leave the saved count at an old value.
    EXPECT_EQ(dialog->Sizes(), c.sizes) << c.name;
    EXPECT_EQ(dialog->CommittedSizes(), c.sizes) << c.name;
    EXPECT_EQ(CCustomSize2::s_savedCount, c.sizes.size()) << c.name;
    EXPECT_EQ(log.size(), c.logLines) << c.name << ": " << log.join(QLatin1Char('\n')).toStdString();
    // The next element after the list is read as usual.
    EXPECT_EQ(PageCheck(pages.testConfig.m_page2, ForwardingControl::BinarySearchRadio), QStringLiteral("1"));
  }
}

// Sizes that are no frame size (too small, too large, not a number) are
// taken within the list's range, and each such change is named in the log.
TEST_F(ConfigBinding, CustomSizesOutsideTheFrameSizesAreLoggedAsTheyAreChanged) {
  const std::u16string list = u"<Custom_Count>3</Custom_Count>\r\n<CustomSize_1>64</CustomSize_1>\r\n"
                              u"<CustomSize_2>512</CustomSize_2>\r\n<CustomSize_3>1518</CustomSize_3>\r\n";
  const std::u16string odd = u"<Custom_Count>6</Custom_Count>\r\n<CustomSize_1>5</CustomSize_1>\r\n"
                             u"<CustomSize_2>99999</CustomSize_2>\r\n<CustomSize_3>abc</CustomSize_3>\r\n"
                             u"<CustomSize_4/>\r\n<CustomSize_5>1518</CustomSize_5>\r\n"
                             u"<CustomSize_6> 64 </CustomSize_6>\r\n";
  RealPages pages;
  QStringList log;
  ASSERT_EQ(Load(pages, Replace(GoldenText(), list, odd), &log), config::LoadResult::Loaded);
  // Six elements give five sizes: 5 is raised to 60, 99999 lowered to 2036, "abc" becomes 60, the
  // empty one is left out and 1518 stays. The blanks around 64 are accepted without a log line.
  EXPECT_EQ(pages.testConfig.m_page2.CustomSize()->Sizes(),
            (QStringList{"60", "2036", "60", "1518", "64"}));
  const QString group = QStringLiteral("Configuration: Orvix-2889/Test_Config/Forwarding_Test/");
  // The whole log is compared, including its order: the line about sizes that were left out comes
  // first, then one line for each changed size with its original text.
  EXPECT_EQ(log, (QStringList{QStringLiteral("Configuration: 1 frame sizes of Orvix-2889/Test_Config/Forwarding_Test "
                                             "were not usable and are left out"),
                              group + "CustomSize_1 \"5\" is not a usable frame size; it is loaded as 60",
                              group + "CustomSize_2 \"99999\" is not a usable frame size; it is loaded as 2036",
                              group + "CustomSize_3 \"abc\" is not a usable frame size; it is loaded as 60"}))
      << log.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConfigBinding, ValueFormsReadAsThePagesExpect) {
  const std::u16string golden = GoldenText();
  RealPages pages;
  // Loads the golden text with one change into the same pages each time, so a case starts from
  // what the case before left, apart from what the load sets. The ASSERT inside leaves just this
  // lambda; the checks after a failed load still run.
  auto load = [&](const std::u16string& from, const std::u16string& to) {
    ASSERT_EQ(Load(pages, Replace(golden, from, to)), config::LoadResult::Loaded);
  };
  CTestPage1& p1 = pages.testConfig.m_page1;
  CTestPage4& p4 = pages.testConfig.m_page4;
  XmlDocument g = GoldenDocument();

  // Check boxes take the decimal value: "2" checks, text that is no number does not.
  const QString bi = *ElementAt(g, QStringLiteral("Test_Config/Error_Filtering_Test/Bi_Directional"));
  const std::u16string biLine = u"<Bi_Directional>" + U16(bi) + u"</Bi_Directional>";
  const struct {
    const char16_t* text;
    bool checked;
  } checks[] = {{u"2", true}, {u"1", true}, {u" 7", true}, {u"0", false}, {u"x", false}, {u"", false}, {u"-1", true}};
  // The text is read as a number and any value but zero checks the box, so "2" and "-1" do, and a
  // leading blank does not matter. Text without a number counts as zero.
  for (const auto& c : checks) {
    load(biLine, u"<Bi_Directional>" + std::u16string(c.text) + u"</Bi_Directional>");
    EXPECT_EQ(PageCheck(p1, CTestPage1::kBiDirectionCheck), c.checked ? QStringLiteral("1") : QStringLiteral("0"))
        << QString::fromUtf16(c.text).toStdString();
  }

  // Learning Setup mode.
  const QString mode = *ElementAt(g, QStringLiteral("Test_Config/Error_Filtering_Test/Learning_Mode"));
  const std::u16string modeLine = u"<Learning_Mode>" + U16(mode) + u"</Learning_Mode>";
  const struct {
    const char16_t* text;
    int index;
  } modes[] = {{u"Never", 0}, {u"Once", 1}, {u"Every Trial", 2}, {u"once", 2}, {u"", 2}};
  for (const auto& c : modes) {
    load(modeLine, u"<Learning_Mode>" + std::u16string(c.text) + u"</Learning_Mode>");
    EXPECT_EQ(p1.LearningSetup()->ModeIndex(), c.index) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(p1.LearningSetup()->DelayEdit()->isEnabled(), c.index != 0);
  }

  // Approaching method: "Once", anything else Binary Search; the
  // Resolution handler runs after the radios.
  const struct {
    const char16_t* text;
    bool once;
  } methods[] = {{u"Once", true}, {u"Binary Search", false}, {u"ONCE", false}, {u"", false}};
  for (const auto& c : methods) {
    load(u"<Approaching_Method>Once</Approaching_Method>",
         c.text[0] ? u"<Approaching_Method>" + std::u16string(c.text) + u"</Approaching_Method>"
                   : std::u16string(u"<Approaching_Method/>"));
    EXPECT_EQ(PageCheck(p4, CTestPage4::kOnceRadio), c.once ? QStringLiteral("1") : QStringLiteral("0"));
    EXPECT_EQ(PageCheck(p4, CTestPage4::kBinarySearchRadio), c.once ? QStringLiteral("0") : QStringLiteral("1"));
  }
  // With the box off, the handler sets the deviation to 0 and disables both its edit and its spin
  // control, whatever number the file holds for it.
  load(u"<Enable_Resolution>1</Enable_Resolution>", u"<Enable_Resolution>0</Enable_Resolution>");
  EXPECT_EQ(EditText(p4, CTestPage4::kDeviationEdit), QStringLiteral("0"));
  EXPECT_FALSE(p4.Control(CTestPage4::kDeviationEdit)->isEnabled());
  EXPECT_FALSE(p4.Control(CTestPage4::kDeviationSpin)->isEnabled());

  // Measurements: "Profile" Step Up, "Serch" and anything else Binary Search.
  for (const char16_t* text : {u"Serch", u"Search", u"profile"}) {
    // "Profile" occurs in the golden text at Broadcast Forwarding, as Forwarding is saved with
    // "Serch", so the result is read from page 5. "profile" in lower case is not recognised and
    // falls back to Binary Search.
    load(u"<Measurements>Profile</Measurements>", u"<Measurements>" + std::u16string(text) + u"</Measurements>");
    EXPECT_EQ(PageCheck(pages.testConfig.m_page5, ForwardingControl::BinarySearchRadio), QStringLiteral("1"));
    EXPECT_TRUE(pages.testConfig.m_page5.Control(ForwardingControl::ResolutionEdit)->isEnabled());
  }

  // Gap time, protocol type, VLAN priority.
  auto* gap = pages.testConfig.m_page7.ControlAs<QComboBox>(CTestPage7::kGapCombo);
  const struct {
    const char16_t* text;
    int index;
  } gaps[] = {{u"88", 0}, {u"96", 1}, {u"90", -1}, {u"", -1}};
  for (const auto& c : gaps) {
    load(u"<IFG>88</IFG>", u"<IFG>" + std::u16string(c.text) + u"</IFG>");
    EXPECT_EQ(gap->currentIndex(), c.index) << QString::fromUtf16(c.text).toStdString();
  }
  for (const auto& [text, index] : std::vector<std::pair<std::u16string, int>>{
           {u"None-0xFFFF", 0}, {u"IPv4-0x0800", 1}, {u"none-0xffff", 1}, {u"", 1}}) {
    load(u"<Protocol_Type>IPv4-0x0800</Protocol_Type>", u"<Protocol_Type>" + text + u"</Protocol_Type>");
    EXPECT_EQ(pages.frameSetup.m_cbProtocolType->currentIndex(), index);
  }
  // The priority is read as a number and used as the index. "8" and "-2" lie outside the entries
  // and leave nothing selected, while "x" reads as 0 and selects the first.
  for (const auto& [text, index] :
       std::vector<std::pair<std::u16string, int>>{{u"3", 3}, {u"7", 7}, {u"8", -1}, {u"x", 0}, {u"-2", -1}}) {
    load(u"<VLAN_Priority>5</VLAN_Priority>", u"<VLAN_Priority>" + text + u"</VLAN_Priority>");
    EXPECT_EQ(pages.frameSetup.m_cbVlanPriority->currentIndex(), index);
  }

  // Direction: "A->B", anything else B -> A.
  for (const auto& [text, direction] : std::vector<std::pair<std::u16string, int>>{
           {u"A-&gt;B", 0}, {u"B-&gt;A", 1}, {u"a->b", 1}, {u"", 1}}) {
    load(u"<Test_port_pairs>B-&gt;A</Test_port_pairs>", u"<Test_port_pairs>" + text + u"</Test_port_pairs>");
    EXPECT_EQ(appState().direction.load(), direction);
  }

  // Flags: "1" only; the tree's check mark follows.
  for (const auto& [text, enabled] :
       std::vector<std::pair<std::u16string, bool>>{{u"1", true}, {u"0", false}, {u"2", false}, {u"", false}, {u"1", true}}) {
    load(u"<Enable_Error_Filtering_Test>1</Enable_Error_Filtering_Test>",
         u"<Enable_Error_Filtering_Test>" + text + u"</Enable_Error_Filtering_Test>");
    EXPECT_EQ(appState().testEnabled[TestPage::ErrorFiltering].load(), enabled);
    EXPECT_EQ(pages.TestItem(3014)->checkState(0), enabled ? Qt::Checked : Qt::Unchecked);
  }

  // Edits take any text, unclamped: the runner keeps its own guards.
  load(u"<Duration>", u"<Duration>0</Duration>\r\n<Ignored>");
  EXPECT_EQ(EditText(p1, PageControl::DurationEdit), QStringLiteral("0"));

  // An empty Resolution field comes back empty.
  EXPECT_EQ(EditText(pages.testConfig.m_page2, ForwardingControl::ResolutionEdit), QString());
}

TEST_F(ConfigBinding, WithoutTheTestItemsOfTheTreeTheFlagsStayAndTheMissingItemIsLogged) {
  RealPages pages(false);
  // The flags are all switched on first, while the golden file switches the odd pages off. That
  // they stay on shows that a flag is not changed without its item in the tree; each of the seven
  // tests logs one line.
  for (auto& flag : appState().testEnabled) flag = true;
  QStringList log;
  ASSERT_EQ(Load(pages, GoldenText(), &log), config::LoadResult::Loaded);
  for (int page = 0; page < 7; ++page) EXPECT_TRUE(appState().testEnabled[size_t(page)]) << page;
  EXPECT_EQ(log.size(), 7);
}

TEST_F(ConfigBinding, TheDefaultLoadMapsThePortSpeedsByTesterModel) {
  EXPECT_EQ(config::MapMediaSpeed(QStringLiteral("1G"), QStringLiteral("ZyTarn-101")), QStringLiteral("100M"));
  const std::u16string golden = GoldenText();
  // Only port A holds 100M in the golden text, so it becomes 1G and port B keeps 10M. Port A can
  // then show the replacement, and port B shows whether a model changes other speeds too.
  std::u16string text = Replace(golden, u"<Media_Speed>100M</Media_Speed>", u"<Media_Speed>1G</Media_Speed>");
  const struct {
    const char* model;
    bool mapped;
    const char* portA;
    const char* portB;
  } cases[] = {
      {"ZyTarn-101", true, "100M", "10M"},   // only "1G" changes
      {"ZyTarn-801", true, "10G", "10G"},    // whatever the file holds
      {"ZyTarn-301", true, "1G", "10M"},
      {"ZyTarn-101", false, "1G", "10M"},    // a saved load takes the file's texts
      {"ZyTarn-801", false, "1G", "10M"},
  };
  // The speed is read from column 1, with port A in row 1 and port B in row 2. The model matters
  // only when mapping is asked for: the same two models without it leave 1G and 10M as they stand.
  for (const auto& c : cases) {
    RealPages pages;
    config::LoadOptions options;
    options.mapSpeedsByModel = c.mapped;
    options.modelText = QString::fromLatin1(c.model);
    ASSERT_EQ(Load(pages, text, nullptr, options), config::LoadResult::Loaded);
    EXPECT_EQ(pages.portConfig.Grid().QuickGetText(1, 1), QString::fromLatin1(c.portA)) << c.model << c.mapped;
    EXPECT_EQ(pages.portConfig.Grid().QuickGetText(1, 2), QString::fromLatin1(c.portB)) << c.model << c.mapped;
    // Each port's Auto-Negotiate lands in its own row.
    EXPECT_EQ(pages.portConfig.Grid().QuickGetText(5, 1), QStringLiteral("Force"));
    EXPECT_EQ(pages.portConfig.Grid().QuickGetText(5, 2), QStringLiteral("Auto"));
  }
}

TEST_F(ConfigBinding, TheProposedFileNameHasTheUnpaddedDateAndASafeDutName) {
  // Month, day, hour, minute and second are written without leading zeros: 1 August 2014, 9:03:05
  // becomes 201481_935, and midnight 000. Slashes, backslashes and control characters of the
  // device name turn into underscores one by one, while dots, blanks and letters such as Ä stay.
  const struct {
    QString dut;
    QDateTime time;
    QString name;
  } cases[] = {
      {QStringLiteral("New_DUT_Device"), QDateTime(QDate(2014, 8, 1), QTime(9, 3, 5)),
       QStringLiteral("New_DUT_Device_201481_935.xml")},
      {QStringLiteral("SW1"), QDateTime(QDate(2014, 12, 10), QTime(14, 15, 16)), QStringLiteral("SW1_20141210_141516.xml")},
      {QStringLiteral("SW1"), QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0)), QStringLiteral("SW1_202511_000.xml")},
      {QStringLiteral("../etc/passwd"), QDateTime(QDate(2014, 8, 1), QTime(9, 3, 5)),
       QStringLiteral(".._etc_passwd_201481_935.xml")},
      {QStringLiteral("a\\b\tc\nd\x7F"), QDateTime(QDate(2014, 8, 1), QTime(9, 3, 5)),
       QStringLiteral("a_b_c_d__201481_935.xml")},
      {QStringLiteral("Schalter Ä-1"), QDateTime(QDate(2014, 8, 1), QTime(9, 3, 5)),
       QStringLiteral("Schalter Ä-1_201481_935.xml")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(config::ProposedConfigFileName(c.dut, c.time).toStdString(), c.name.toStdString());
}

TEST_F(ConfigBinding, AConfigurationReadFromUtf16IsSavedAsUtf16WithItsMark) {
  const std::string golden = ReadFileBytes(GoldenPath());
  const QString text = QString::fromUtf8(golden.data(), qsizetype(golden.size()));
  for (bool bigEndian : {false, true}) {
    // The file is built by hand: the mark, then two bytes for each code unit in the chosen order.
    // The declaration in the text still says utf-8, so it is the mark that decides how the bytes
    // are read.
    std::string utf16 = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (QChar c : text) {
      const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
      utf16 += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBytes(utf16));
    RealPages pages;
    ASSERT_EQ(config::LoadConfiguration(doc, *pages.controls, {}), config::LoadResult::Loaded);
    // Saves into the document that was loaded, since that is where the encoding and the mark are
    // remembered; a new document would be written as UTF-8 without a mark.
    config::SaveConfiguration(*pages.controls, doc);
    std::string saved;
    ASSERT_TRUE(doc.SaveBytes(saved));
    EXPECT_EQ(saved, utf16) << bigEndian;
  }
  // A UTF-8 file with a mark keeps it; one without gets none.
  XmlDocument marked;
  ASSERT_TRUE(marked.LoadBytes("\xEF\xBB\xBF" + golden));
  RealPages pages;
  ASSERT_EQ(config::LoadConfiguration(marked, *pages.controls, {}), config::LoadResult::Loaded);
  config::SaveConfiguration(*pages.controls, marked);
  std::string saved;
  ASSERT_TRUE(marked.SaveBytes(saved));
  EXPECT_EQ(saved, "\xEF\xBB\xBF" + golden);
}

// --- Reset -----------------------------------------------------------------------

struct ResetRow {
  const char* what;
  std::function<QString(RealPages&)> read;
  const char* value;
};

// A control that is not found reads as "disabled", so rows that expect "enabled" also check that
// it exists.
QString Enabled(QWidget* w) { return w && w->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"); }

std::vector<ResetRow> ResetTable() {
  using P = RealPages;
  std::vector<ResetRow> rows = {
      {"Base MAC Address (first six groups)", [](P& p) { return p.portConfig.BaseMacEdit()->text(); }, "02-5E-C1-21-00-00"},
  };
  struct Spec {
    int index;
    const char* name;
    std::function<CTestPageBase&(P&)> page;
  };
  // Returns a function that looks the page up when a row is read, so the table can be built
  // without any pages. The helpers below copy it into each row.
  auto page = [](int index) { return [index](P& p) -> CTestPageBase& { return *p.testConfig.PageOfIndex(index); }; };
  auto edit = [&rows](std::function<CTestPageBase&(P&)> pg, const char* what, int id, const char* value) {
    rows.push_back({what, [pg, id](P& p) { return EditText(pg(p), id); }, value});
  };
  auto check = [&rows](std::function<CTestPageBase&(P&)> pg, const char* what, int id, bool on) {
    rows.push_back({what, [pg, id](P& p) { return PageCheck(pg(p), id); }, on ? "1" : "0"});
  };
  // Adds three rows under one label: the delay's text, whether its edit can be used, and the mode.
  // The delay field is disabled in the mode "Never", so the middle row shows that the mode's
  // change reached it as well.
  auto learning = [&rows](std::function<CTestPageBase&(P&)> pg, const char* test) {
    rows.push_back({test, [pg](P& p) { return pg(p).LearningSetup()->DelayText(); }, "0.5"});
    rows.push_back({test, [pg](P& p) { return Enabled(pg(p).LearningSetup()->DelayEdit()); }, "enabled"});
    rows.push_back({test, [pg](P& p) { return pg(p).LearningSetup()->ModeText(); }, "Once"});
  };

  // Error Filtering.
  auto ef = page(TestPage::ErrorFiltering);
  edit(ef, "EF Duration", PageControl::DurationEdit, "3");
  edit(ef, "EF Trials", PageControl::TrialsEdit, "1");
  learning(ef, "EF learning");
  edit(ef, "EF Size", PageControl::SizeStartEdit, "64");
  // The over size is one byte above the largest untagged frame of 1518, and the under size below
  // it one byte under the smallest of 64. With VLAN on, the over size is 1523, larger by the four
  // bytes of the tag.
  edit(ef, "EF Over Size (no VLAN)", PageControl::SizeStopEdit, "1519");
  edit(ef, "EF Under Size", PageControl::SizeStepEdit, "63");
  edit(ef, "EF Load start", PageControl::LoadStartEdit, "50");
  edit(ef, "EF Load stop", PageControl::LoadStopEdit, "100");
  edit(ef, "EF Load step", PageControl::LoadStepEdit, "10");
  edit(ef, "EF Wait", CTestPage1::kReadWaitEdit, "0.5");
  check(ef, "EF Over Size check", CTestPage1::kOverSizeCheck, false);
  check(ef, "EF Under Size check", CTestPage1::kUnderSizeCheck, true);
  check(ef, "EF CRC", CTestPage1::kCrcErrorCheck, true);
  check(ef, "EF Alignment", CTestPage1::kAlignmentErrorCheck, true);
  check(ef, "EF Dribble", CTestPage1::kDribbleBitsCheck, false);
  check(ef, "EF Bi-Direction", CTestPage1::kBiDirectionCheck, false);

  for (int index : {TestPage::Forwarding, TestPage::BroadcastForwarding}) {
    const bool fwd = index == TestPage::Forwarding;
    auto pg = page(index);
    edit(pg, "Fwd Duration", PageControl::DurationEdit, "3");
    edit(pg, "Fwd Trials", PageControl::TrialsEdit, "1");
    learning(pg, "Fwd learning");
    edit(pg, "Fwd start", PageControl::SizeStartEdit, "64");
    edit(pg, "Fwd stop", PageControl::SizeStopEdit, "128");
    edit(pg, "Fwd step", PageControl::SizeStepEdit, "64");
    // The values are compared as text, so the format counts: Forwarding shows its loads with two
    // decimals, Broadcast Forwarding without.
    edit(pg, "Fwd load start", PageControl::LoadStartEdit, fwd ? "50.00" : "50");
    edit(pg, "Fwd load stop", PageControl::LoadStopEdit, fwd ? "100.00" : "100");
    edit(pg, "Fwd load step", PageControl::LoadStepEdit, fwd ? "10.00" : "10");
    edit(pg, "Fwd frame loss", ForwardingControl::FrameLossEdit, "1000");
    edit(pg, "Fwd resolution", ForwardingControl::ResolutionEdit, "1");
    edit(pg, "Fwd backoff", ForwardingControl::BackoffRateEdit, "0.5");
    edit(pg, "Fwd wait", ForwardingControl::ReadWaitEdit, "0.5");
    // Step Up is the default here, and Throughput has to be off with it. The second row fails if
    // Reset sets the radio button without running its handler.
    check(pg, "Fwd Step Up", ForwardingControl::StepUpRadio, true);
    check(pg, "Fwd Throughput (Step Up handler)", ForwardingControl::ThroughputCheck, false);
    check(pg, "Fwd Custom", PageControl::CustomCheck, false);
    rows.push_back({"Fwd start enabled (custom handler)",
                    [pg](P& p) { return Enabled(pg(p).Control(PageControl::SizeStartEdit)); }, "enabled"});
    check(pg, "Fwd Bi-Direction", ForwardingControl::BiDirectionCheck, false);
  }

  auto bl = page(TestPage::BroadcastLatency);
  edit(bl, "BL Duration", PageControl::DurationEdit, "1");
  edit(bl, "BL Trials", PageControl::TrialsEdit, "1");
  learning(bl, "BL learning");
  edit(bl, "BL start", PageControl::SizeStartEdit, "64");
  edit(bl, "BL stop", PageControl::SizeStopEdit, "128");
  edit(bl, "BL step", PageControl::SizeStepEdit, "64");
  edit(bl, "BL traffic loading", CTestPage6::kTrafficLoadingEdit, "10");
  edit(bl, "BL wait", CTestPage6::kReadWaitEdit, "0.5");
  check(bl, "BL Custom", PageControl::CustomCheck, false);
  check(bl, "BL Bi-Direction", CTestPage6::kBiDirectionCheck, false);

  auto fp = page(TestPage::ForwardPressure);
  edit(fp, "FP Duration", PageControl::DurationEdit, "3");
  edit(fp, "FP Trials", PageControl::TrialsEdit, "1");
  learning(fp, "FP learning");
  edit(fp, "FP start", PageControl::SizeStartEdit, "64");
  edit(fp, "FP stop", PageControl::SizeStopEdit, "128");
  edit(fp, "FP step", PageControl::SizeStepEdit, "64");
  edit(fp, "FP wait", CTestPage7::kReadWaitEdit, "0.5");
  rows.push_back({"FP gap", [](P& p) { return p.testConfig.m_page7.ControlAs<QComboBox>(CTestPage7::kGapCombo)->currentText(); }, "96"});
  check(fp, "FP Custom", PageControl::CustomCheck, false);
  check(fp, "FP Bi-Direction", CTestPage7::kBiDirectionCheck, false);

  auto al = page(TestPage::AddressLearning);
  edit(al, "AL aging", AddressPageBase::kAgingTimeEdit, "300");
  edit(al, "AL trials", AddressPageBase::kTrialsEdit, "1");
  edit(al, "AL size", AddressPageBase::kSizeEdit, "64");
  edit(al, "AL addresses", CTestPage3::kAddressCountEdit, "8192");
  edit(al, "AL initial", CTestPage3::kRateInitialEdit, "10000");
  edit(al, "AL min", CTestPage3::kRateMinEdit, "1488");
  edit(al, "AL max", CTestPage3::kRateMaxEdit, "14880");

  auto ac = page(TestPage::AddressCaching);
  edit(ac, "AC aging", AddressPageBase::kAgingTimeEdit, "300");
  edit(ac, "AC trials", AddressPageBase::kTrialsEdit, "1");
  edit(ac, "AC size", AddressPageBase::kSizeEdit, "64");
  edit(ac, "AC learning rate", CTestPage4::kLearningRateEdit, "1488");
  edit(ac, "AC initial", CTestPage4::kAddressInitialEdit, "8000");
  edit(ac, "AC min", CTestPage4::kAddressMinEdit, "1");
  edit(ac, "AC max", CTestPage4::kAddressMaxEdit, "16000");
  check(ac, "AC Resolution", CTestPage4::kResolutionCheck, false);
  // The field shows 1 although it is disabled. This differs from loading a file with the box off,
  // where the field ends at 0, so Reset cannot simply be replaced by such a load.
  edit(ac, "AC deviation", CTestPage4::kDeviationEdit, "1");
  rows.push_back({"AC deviation edit", [ac](P& p) { return Enabled(ac(p).Control(CTestPage4::kDeviationEdit)); }, "disabled"});
  rows.push_back({"AC deviation spin", [ac](P& p) { return Enabled(ac(p).Control(CTestPage4::kDeviationSpin)); }, "disabled"});
  check(ac, "AC Binary Search", CTestPage4::kBinarySearchRadio, true);
  check(ac, "AC Once", CTestPage4::kOnceRadio, false);

  // Congestion Control has no elements in the saved configuration, so its defaults can be checked
  // through the widgets but not by comparing files.
  auto cc = page(TestPage::CongestionControl);
  edit(cc, "CC Duration", PageControl::DurationEdit, "3");
  edit(cc, "CC Trials", PageControl::TrialsEdit, "1");
  learning(cc, "CC learning");
  edit(cc, "CC start", PageControl::SizeStartEdit, "64");
  edit(cc, "CC stop", PageControl::SizeStopEdit, "128");
  edit(cc, "CC step", PageControl::SizeStepEdit, "64");
  edit(cc, "CC load start", PageControl::LoadStartEdit, "50");
  edit(cc, "CC load stop", PageControl::LoadStopEdit, "100");
  edit(cc, "CC load step", PageControl::LoadStepEdit, "10");
  edit(cc, "CC fixed", CTestPage8::kFixedEdit, "1");
  edit(cc, "CC wait", CTestPage8::kReadWaitEdit, "0.5");
  check(cc, "CC Custom", PageControl::CustomCheck, false);
  return rows;
}

TEST_F(ConfigBinding, ResetPutsTheDefaultsOfEveryPageAndLeavesTheRest) {
  RealPages pages;
  FillDistinctValues(*pages.controls);
  // VLAN off for the table's Over Size; its handler moves nothing down.
  pages.controls->SetChecked({Place::FrameSetup, 0, 1159}, false);
  // Setting the box does not run its handler by itself, so the handler is called explicitly. The
  // over size default depends on the VLAN state, and the table expects the value without VLAN.
  pages.controls->Run(Handler::VlanChanged);
  pages.controls->Run(Handler::CustomChanged, TestPage::Forwarding);  // Custom checked before Reset
  // A value that no default uses. If Reset wrote the bound along with the maximum field, 777 would
  // be gone at the end.
  CTestPage3::s_maxLearningRate = 777;
  XmlDocument before;
  // Everything that must stay is recorded after the preparations above and directly before Reset,
  // so a difference found later can come from Reset alone.
  config::SaveConfiguration(*pages.controls, before);
  const QString frameCount = pages.testConfig.m_page2.LearningSetup()->FrameCountText();
  const QString frameGap = pages.testConfig.m_page2.LearningSetup()->FrameGapText();
  const LearningValues committed = pages.testConfig.m_page2.LearningSetup()->Committed();

  config::ApplyResetDefaults(*pages.controls);

  int rows = 0;
  for (const ResetRow& row : ResetTable()) {
    EXPECT_EQ(row.read(pages).toStdString(), row.value) << row.what;
    ++rows;
  }
  // The table currently gives 117 rows; the limit catches rows that get lost when it is edited.
  EXPECT_GE(rows, 115);
  // What stays: the port grid and waiting times, the direction, the flags,
  // the frame setup, the custom lists, frame count and gap, the committed
  // learning values and the learning rate bound.
  XmlDocument after;
  config::SaveConfiguration(*pages.controls, after);
  for (const char* path :
       {"Port_Config/Port_A/Media_Speed", "Port_Config/Port_B/Patten", "Port_Config/Media_waiting",
        "Port_Config/Media_timeout", "Test_Config/Test_port_pairs", "Test_Config/Forwarding_Test/Enable_Forwarding_Test",
        "Test_Config/Address_Learning_Test/Enable_Address_Learning_Test", "Test_Config/Forwarding_Test/Custom_Count",
        "Test_Config/Forwarding_Test/CustomSize_3", "Test_Config/Broadcast_Latency_Test/CustomSize_1",
        "Test_Config/Forwarding_Test/Frame_Count", "Test_Config/Forward_Pressure_Test/Frame_Gap",
        "Frame_Setup/Protocol_Type", "Frame_Setup/Enable_VLAN", "Frame_Setup/VLAN_Priority", "Frame_Setup/VLAN_ID"})
    EXPECT_EQ(ElementAt(after, QString::fromLatin1(path)), ElementAt(before, QString::fromLatin1(path))) << path;
  EXPECT_EQ(pages.testConfig.m_page2.LearningSetup()->FrameCountText(), frameCount);
  EXPECT_EQ(pages.testConfig.m_page2.LearningSetup()->FrameGapText(), frameGap);
  EXPECT_EQ(pages.testConfig.m_page2.LearningSetup()->Committed(), committed);
  EXPECT_EQ(CTestPage3::s_maxLearningRate, 777);

  // With VLAN on the Over Size default is 1523.
  pages.controls->SetChecked({Place::FrameSetup, 0, 1159}, true);
  pages.controls->Run(Handler::VlanChanged);
  // Reset is run again because the default is chosen at that moment from the VLAN state.
  config::ApplyResetDefaults(*pages.controls);
  EXPECT_EQ(EditText(pages.testConfig.m_page1, PageControl::SizeStopEdit), QStringLiteral("1523"));
}

}  // namespace
