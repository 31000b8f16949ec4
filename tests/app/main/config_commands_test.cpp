// Load Config, Save Config and Reset driven through the real main window,
// with the message boxes and file dialogs answered by the tests.
//
// The program runs in a private mount namespace of its own (entered in
// main() before any thread starts): the read-only folder and the full disk
// of the save tests are mounts that nothing outside the program sees and
// that vanish with it.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QToolBar>

#include <sched.h>
#include <sys/mount.h>

#include <fstream>

#include "config_binding.h"
#include "config_commands.h"
#include "main_window_fixture.h"
#include "page_config_controls.h"
#include "string_table.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;

namespace {

// Set by main() when the private namespace could be made, which needs the privilege to mount.
// While it is false, the save test stops before its first mount.
bool g_mountNamespace = false;

// The variable exists only for its initializer, which registers the environment during static
// initialization, before RUN_ALL_TESTS() sets environments up.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

// The macro has to expand to a string literal, as it is joined with the file name at compile time.
QString GoldenPath() { return QStringLiteral(ORVIX_CONFIG_TEST_DATA "/golden_config.xml"); }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), size_t(bytes.size()));
}

// Replaces whatever the file held. The folder must already exist, or the open fails and the result
// is false.
bool WriteBytes(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// The file dialogs a test has seen; each is answered with `answer`.
struct RecordedFileDialogs {
  std::vector<FileDialogRequest> shown;
  // Returned for open and save dialogs alike. An empty string stands for Cancel.
  QString answer;

  RecordedFileDialogs() {
    // The presenter captures this, so the object has to stay where it is while installed. The
    // destructor takes the presenter out again before the members go away.
    SetFileDialogPresenter([this](const FileDialogRequest& request) {
      shown.push_back(request);
      return answer;
    });
  }
  ~RecordedFileDialogs() { SetFileDialogPresenter({}); }
};

// Gives each test a main window of its own, a temporary folder and recorders that answer message
// boxes and file dialogs. Tests set the answers, run a command and then compare the recorded
// requests, the log and a snapshot of the pages.
class ConfigCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAppState(appState());
    ASSERT_TRUE(dir_.isValid());
    dlg_ = std::make_unique<COrvix2889_TestDlg>();
    // The answer has to be arranged before OnInitDialog(), as the prompt comes up during that
    // call.
    AnswerPromptWhenShown(*dlg_, 1382);
    ASSERT_TRUE(dlg_->OnInitDialog());
    // Drops what the start-up showed, so that the counts in the tests begin at zero.
    messages_.shown.clear();
  }
  void TearDown() override {
    SetConfigProgramFolder({});
    // A test may have left No as the answer, and a question asked while the window closes should
    // not get it.
    messages_.answer = kAnswerYes;
    dlg_->close();
    // The window is destroyed while the recorders still exist and before the shared application
    // state is reset.
    dlg_.reset();
    ResetAppState(appState());
  }

  // Binds to the controls of the current window, so objects from separate calls work on the same
  // pages. None may be used after dlg_ is gone.
  PageConfigControls Pages() {
    return PageConfigControls(dlg_->m_portConfig, dlg_->m_testConfig, dlg_->m_frameSetup, dlg_->NavTree(),
                              &dlg_->records);
  }
  // Every setting the file holds, as the pages show it now.
  std::u16string Snapshot() {
    XmlDocument doc;
    config::SaveConfiguration(Pages(), doc);
    return doc.DocumentText();
  }
  QString Path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
  QStringList LogLines() const {
    QStringList lines;
    // Without the "hh:mm:ss: " prefix.
    for (const QString& line : dlg_->Log().Lines()) lines << line.mid(10);
    return lines;
  }
  QStringList MessageTexts() const {
    QStringList texts;
    for (const MessageRequest& m : messages_.shown) texts << m.text;
    return texts;
  }
  // Runs the command through its QAction, so the connection from the action to the handler is
  // tested too. Tests that call the On... methods skip that step.
  void Trigger(int command) { dlg_->CommandAction(command)->trigger(); }

  CountingTester tester_;
  RecordedMessages messages_;
  RecordedFileDialogs dialogs_;
  QTemporaryDir dir_;
  // Declared last and so destroyed first, while the recorders and the temporary folder are still
  // there.
  std::unique_ptr<COrvix2889_TestDlg> dlg_;
};

TEST_F(ConfigCommands, SaveConfigThenLoadConfigGivesBackThePages) {
  // A configuration of its own on the pages: the golden one.
  XmlDocument golden;
  ASSERT_TRUE(golden.LoadFile(QFile::encodeName(GoldenPath()).toStdString()));
  PageConfigControls pages = Pages();
  ASSERT_EQ(config::LoadConfiguration(golden, pages, {}), config::LoadResult::Loaded);
  // The reference for the end of the test: after saving, changing the pages and loading, the
  // snapshot must be this again.
  const std::u16string shown = Snapshot();

  const QString file = Path(QStringLiteral("saved.xml"));
  dialogs_.answer = file;
  Trigger(COrvix2889_TestDlg::kCmdSaveConfigButton);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  const FileDialogRequest& save = dialogs_.shown[0];
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.parent, dlg_.get());
  EXPECT_EQ(save.folder, QCoreApplication::applicationDirPath() + QStringLiteral("/Config/"));
  // Month, day, hours, minutes and seconds are not padded with zeros. For example, 7 March 2024 at
  // 09:05:08 gives "New_DUT_Device_202437_958.xml".
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^New_DUT_Device_20\\d{2}[1-9]\\d?[1-9]\\d?_\\d{1,2}\\d{1,2}\\d{1,2}\\.xml$"))
                  .match(save.proposedName)
                  .hasMatch())
      << save.proposedName.toStdString();
  EXPECT_EQ(save.filter, QStringLiteral("XML Files (*.xml);;All Files (*)"));
  EXPECT_EQ(save.defaultSuffix, QStringLiteral("xml"));
  EXPECT_EQ(MessageTexts(), QStringList{Str(3206)});
  EXPECT_TRUE(LogLines().contains(QStringLiteral("Save Current Configuration")));
  // Compares bytes, not settings, so encoding, line ends and the order of elements have to match
  // the golden file as well.
  EXPECT_EQ(ReadBytes(file), ReadBytes(GoldenPath()));

  // Other values on the pages, then the saved file back through the tool bar.
  messages_.shown.clear();
  dialogs_.shown.clear();
  config::ApplyResetDefaults(pages);
  pages.Run(config::Handler::DirectionAtoB);
  // Makes sure the pages really differ now. Otherwise the final comparison would hold even if the
  // load did nothing.
  ASSERT_NE(Snapshot(), shown);
  Trigger(COrvix2889_TestDlg::kCmdLoadConfigButton);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_FALSE(dialogs_.shown[0].save);
  EXPECT_EQ(dialogs_.shown[0].filter, QStringLiteral("XML   Files(*.xml)"));
  EXPECT_EQ(dialogs_.shown[0].folder, QCoreApplication::applicationDirPath() + QStringLiteral("/Config/"));
  // Question 3259 comes before the file dialog and 3205 closes a successful load.
  EXPECT_EQ(MessageTexts(), (QStringList{Str(3259), Str(3205)}));
  EXPECT_EQ(messages_.shown[0].kind, MessageKind::Question);
  EXPECT_EQ(messages_.shown[0].caption, QStringLiteral("Orvix-2889 v1.0b016"));
  EXPECT_TRUE(LogLines().contains(QStringLiteral("Load Saved Configuration")));
  EXPECT_EQ(Snapshot(), shown);
  // The navigation tree's check marks followed the flags.
  for (QTreeWidgetItem* item : dlg_->NavTree()->findItems(Str(3015), Qt::MatchExactly | Qt::MatchRecursive))
    EXPECT_EQ(item->checkState(0), Qt::Unchecked);
  EXPECT_FALSE(appState().testEnabled[TestPage::Forwarding]);
}

TEST_F(ConfigCommands, NoAndCancelEndTheCommandsWithNothingChanged) {
  // No path through this test may change a setting, so one snapshot serves for the comparison at
  // the end.
  const std::u16string before = Snapshot();
  // Load saved: No to 3259 asks for no file.
  messages_.answer = kAnswerNo;
  dlg_->OnLoadSavedConfiguration();
  EXPECT_TRUE(dialogs_.shown.empty());
  EXPECT_EQ(MessageTexts(), QStringList{Str(3259)});
  // Load default: No to the first or the second question.
  messages_.shown.clear();
  dlg_->OnLoadDefaultConfiguration();
  EXPECT_EQ(MessageTexts(), QStringList{Str(3259)});
  int asked = 0;
  // The recorder has a single answer for all questions, so this presenter takes its place: it says
  // Yes to the first question and No to the second.
  SetMessagePresenter([&](const MessageRequest& request) {
    messages_.shown.push_back(request);
    return ++asked == 1 ? kAnswerYes : kAnswerNo;
  });
  messages_.shown.clear();
  dlg_->OnLoadDefaultConfiguration();
  EXPECT_EQ(MessageTexts(), (QStringList{Str(3259), Str(3204)}));
  // Puts back a presenter that follows messages_.answer. The one above refers to the local
  // variable asked and must not outlive the test.
  SetMessagePresenter([this](const MessageRequest& request) {
    messages_.shown.push_back(request);
    return request.kind == MessageKind::Question ? messages_.answer : kAnswerOk;
  });
  // Cancel in the open dialog.
  messages_.answer = kAnswerYes;
  messages_.shown.clear();
  // An empty answer is how the recorder reports Cancel.
  dialogs_.answer.clear();
  dlg_->OnLoadSavedConfiguration();
  EXPECT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(MessageTexts(), QStringList{Str(3259)});
  // Cancel in the save dialog: no file, no message, no log line, but the
  // pair counts were refreshed.
  messages_.shown.clear();
  // 99 is a marker: the zeros expected below show that the counts were written although the dialog
  // was cancelled.
  for (auto& count : appState().testPortCounts) count = 99;
  dlg_->OnSaveConfiguration();
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_FALSE(LogLines().contains(QStringLiteral("Save Current Configuration")));
  for (const auto& count : appState().testPortCounts) EXPECT_EQ(count.load(), 0);
  EXPECT_FALSE(LogLines().contains(QStringLiteral("Load Saved Configuration")));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ConfigCommands, TheDefaultLoadReadsTheProgramsFileAndMapsSpeedsByModel) {
  // The file shipped beside the program: no closing message.
  dlg_->OnLoadDefaultConfiguration();
  // The default load asks a second question, 3204, in place of a file dialog, and does not show
  // the closing message 3205.
  EXPECT_EQ(MessageTexts(), (QStringList{Str(3259), Str(3204)}));
  EXPECT_TRUE(LogLines().contains(QStringLiteral("Load Default Configuration")));
  std::string shipped = ReadBytes(QCoreApplication::applicationDirPath() + QStringLiteral("/Config/Default_Config.xml"));
  ASSERT_FALSE(shipped.empty());
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBytes(shipped));
  // This holds only while the shipped file is written exactly as the save code would write it, so
  // a hand edit of its layout fails here too.
  EXPECT_EQ(Snapshot(), doc.DocumentText());

  // A program folder of the test's own, on a ZyTarn-101.
  ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Config")));
  std::string golden = ReadBytes(GoldenPath());
  // 31 is the length of the searched text: 13 for the opening tag, 4 for "100M" and 14 for the
  // closing tag. If the golden file lacked it, find() would return npos and replace() would throw.
  golden.replace(golden.find("<Media_Speed>100M</Media_Speed>"), 31, "<Media_Speed>1G</Media_Speed>");
  ASSERT_TRUE(WriteBytes(Path(QStringLiteral("Config/Default_Config.xml")), golden));
  // Makes the default load look for Config/Default_Config.xml below the test's folder. TearDown()
  // undoes it.
  SetConfigProgramFolder(dir_.path());
  appState().modelText = QStringLiteral("ZyTarn-101");
  messages_.shown.clear();
  dlg_->OnLoadDefaultConfiguration();
  EXPECT_EQ(MessageTexts(), (QStringList{Str(3259), Str(3204)}));
  // The file says 1G for this cell, but the default load shows a speed chosen by model: 100M here
  // and 10G for the second model below.
  EXPECT_EQ(dlg_->m_portConfig.Grid().QuickGetText(1, 1), QStringLiteral("100M"));
  EXPECT_EQ(dlg_->m_portConfig.Grid().QuickGetText(1, 2), QStringLiteral("10M"));
  appState().modelText = QStringLiteral("ZyTarn-801");
  dlg_->OnLoadDefaultConfiguration();
  EXPECT_EQ(dlg_->m_portConfig.Grid().QuickGetText(1, 1), QStringLiteral("10G"));
  EXPECT_EQ(dlg_->m_portConfig.Grid().QuickGetText(1, 2), QStringLiteral("10G"));
  // The saved load takes the file's text.
  dialogs_.answer = Path(QStringLiteral("Config/Default_Config.xml"));
  // The model is still the second one, so 1G in the cell shows that this path does not map speeds.
  dlg_->OnLoadSavedConfiguration();
  EXPECT_EQ(dlg_->m_portConfig.Grid().QuickGetText(1, 1), QStringLiteral("1G"));
}

TEST_F(ConfigCommands, BadFilesGiveTheirMessageAndLeaveEveryPageAsItWas) {
  const std::string golden = ReadBytes(GoldenPath());
  const QString canNotFind = QStringLiteral("\r\n--> Can't find the config file !\r\n\"%1\"");
  const QString notWellFormed = QStringLiteral("\r\n--> This config file is not well formed !\r\n\"%1\"");
  const QString version =
      QStringLiteral("Currently choosen configuration file does not support for Orvix-2889 v1.0b016!");
  struct Case {
    const char* name;
    // Creates the bad file at the given path and returns false if that fails. It is a
    // std::function because one of the cases captures the golden text.
    std::function<bool(const QString&)> make;
    QString message;  // %1: the path
  };
  // The "missing" case creates nothing on purpose. The binary case gives its length of 5
  // explicitly, since a zero byte would otherwise end the string at once. The other program's file
  // is well formed, so it passes the parser and is turned down for its version.
  const std::vector<Case> cases = {
      {"missing", [](const QString&) { return true; }, canNotFind},
      {"above the size cap",
       [](const QString& path) {
         QFile file(path);
         // One byte above the cap. resize() sets the length without the test having to write 16
         // MiB of data.
         return file.open(QIODevice::WriteOnly) && file.resize(qint64(XmlDocument::kMaxFileBytes) + 1);
       },
       notWellFormed},
      {"not XML", [](const QString& path) { return WriteBytes(path, "Speed=1G\r\nDuplex=Full\r\n"); }, notWellFormed},
      {"binary", [](const QString& path) { return WriteBytes(path, std::string("\x00\x01\xFF\xFE\x00", 5)); },
       notWellFormed},
      {"truncated", [&golden](const QString& path) { return WriteBytes(path, golden.substr(0, golden.size() / 2)); },
       notWellFormed},
      {"another program's file",
       [](const QString& path) {
         return WriteBytes(path, "<?xml version=\"1.0\"?>\r\n<project><Version>4.0</Version><target name=\"x\"/></project>\r\n");
       },
       version},
      {"a folder", [](const QString& path) { return QDir().mkpath(path); }, notWellFormed},
  };
  // Pages with values of their own, so that a partial load would show.
  PageConfigControls pages = Pages();
  config::ApplyResetDefaults(pages);
  const std::u16string before = Snapshot();
  const bool forwarding = appState().testEnabled[TestPage::Forwarding];
  int n = 0;
  for (const Case& c : cases) {
    // Every case has a path of its own, so no file left by an earlier case is in the way.
    const QString path = Path(QStringLiteral("bad%1.xml").arg(++n));
    ASSERT_TRUE(c.make(path)) << c.name;
    messages_.shown.clear();
    dialogs_.answer = path;
    dlg_->OnLoadSavedConfiguration();
    // Question 3259 and then the error. An ASSERT, because the lines below read the second entry.
    ASSERT_EQ(messages_.shown.size(), 2u) << c.name;
    // arg() is called only where there is a placeholder, as Qt prints a warning for a string
    // without one.
    const QString expected = c.message.contains(QStringLiteral("%1")) ? c.message.arg(path) : c.message;
    EXPECT_EQ(messages_.shown[1].text.toStdString(), expected.toStdString()) << c.name;
    EXPECT_NE(messages_.shown[1].kind, MessageKind::Question);
    // Compared after every case, so a load that stops halfway and has already changed a page is
    // caught at the file that caused it.
    EXPECT_EQ(Snapshot(), before) << c.name;
    EXPECT_EQ(appState().testEnabled[TestPage::Forwarding].load(), forwarding);
  }
  // The reason of a file that could not be read goes to the log.
  EXPECT_TRUE(LogLines().filter(QStringLiteral("file is larger than 16777216 bytes")).size() == 1)
      << LogLines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConfigCommands, AFailedSaveSaysWhyAndLeavesTheOldFileWhole) {
  const std::string old = ReadBytes(GoldenPath());
  // A path below a plain file.
  ASSERT_TRUE(WriteBytes(Path(QStringLiteral("plain")), "x"));
  dialogs_.answer = Path(QStringLiteral("plain/config.xml"));
  dlg_->OnSaveConfiguration();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, MessageKind::Error);
  EXPECT_TRUE(messages_.shown[0].text.contains(dialogs_.answer));
  // The message has to end with the system's own text for the error, here ENOTDIR, because a part
  // of the path is a plain file.
  EXPECT_TRUE(messages_.shown[0].text.endsWith(QStringLiteral("Not a directory")))
      << messages_.shown[0].text.toStdString();

  // Skipping leaves the test body here. The checks above have already run, and a failure among
  // them still counts.
  if (!g_mountNamespace) GTEST_SKIP() << "no private mount namespace here";
  // A read-only folder: a read-only bind mount of a folder with a file in it.
  const QString readOnly = Path(QStringLiteral("readonly"));
  ASSERT_TRUE(QDir().mkpath(readOnly));
  const QString oldFile = readOnly + QStringLiteral("/config.xml");
  ASSERT_TRUE(WriteBytes(oldFile, old));
  const QByteArray ro = QFile::encodeName(readOnly);
  // The folder is bound onto itself to make it a mount point. The kernel ignores MS_RDONLY in the
  // call that creates a bind mount, so a second call has to remount it read-only. Unlike
  // permission bits, this also stops root, and mounting needs that kind of privilege.
  ASSERT_EQ(::mount(ro.constData(), ro.constData(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(::mount(nullptr, ro.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
  messages_.shown.clear();
  dialogs_.answer = oldFile;
  dlg_->OnSaveConfiguration();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_TRUE(messages_.shown[0].text.endsWith(QStringLiteral("Read-only file system")))
      << messages_.shown[0].text.toStdString();
  EXPECT_EQ(ReadBytes(oldFile), old);
  ::umount2(ro.constData(), MNT_DETACH);

  // A full disk: a small file system whose free room a filler takes.
  const QString full = Path(QStringLiteral("full"));
  ASSERT_TRUE(QDir().mkpath(full));
  const QByteArray fs = QFile::encodeName(full);
  // A tmpfs limited to 64 KiB, small enough to fill at once.
  ASSERT_EQ(::mount("tmpfs", fs.constData(), "tmpfs", 0, "size=64k"), 0);
  const QString fullFile = full + QStringLiteral("/config.xml");
  // Written before the filler, while there is still room, so that the failing save has an old file
  // to preserve.
  ASSERT_TRUE(WriteBytes(fullFile, old));
  {
    std::ofstream filler(QFile::encodeName(full + QStringLiteral("/filler")).toStdString(), std::ios::binary);
    const std::string block(4096, 'f');
    // Up to 64 blocks of 4 KiB are 256 KiB, four times the size of the file system. The flush
    // after each block brings the error to light, and the next write then fails and ends the loop.
    // The enclosing braces close the filler before the save.
    for (int i = 0; i < 64 && filler.write(block.data(), std::streamsize(block.size())); ++i) filler.flush();
  }
  messages_.shown.clear();
  dialogs_.answer = fullFile;
  dlg_->OnSaveConfiguration();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_TRUE(messages_.shown[0].text.endsWith(QStringLiteral("No space left on device")))
      << messages_.shown[0].text.toStdString();
  EXPECT_EQ(ReadBytes(fullFile), old);
  // The two files are config.xml and the filler. Hidden files are listed too, so a leftover whose
  // name starts with a dot would be counted.
  EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary file left
  ::umount2(fs.constData(), MNT_DETACH);
}

TEST_F(ConfigCommands, ResetAsksAndThenPutsTheDefaults) {
  PageConfigControls pages = Pages();
  auto* duration = dlg_->m_testConfig.m_page2.ControlAs<QLineEdit>(PageControl::DurationEdit);
  auto* loadStart = dlg_->m_testConfig.m_page2.ControlAs<QLineEdit>(PageControl::LoadStartEdit);
  // Values that differ from the defaults, so that both answers can be told apart: No must keep the
  // 77, Yes must replace it.
  duration->setText(QStringLiteral("77"));
  loadStart->setText(QStringLiteral("12"));
  dlg_->m_portConfig.BaseMacEdit()->setText(QStringLiteral("AA-BB-CC-DD-EE-FF"));
  auto* reset = qobject_cast<QPushButton*>(dlg_->Control(COrvix2889_TestDlg::kResetButton));
  // qobject_cast gives null for a control that is missing or is not a push button, and click()
  // below needs a real one.
  ASSERT_NE(reset, nullptr);
  messages_.answer = kAnswerNo;
  reset->click();
  EXPECT_EQ(MessageTexts(), QStringList{Str(3204)});
  EXPECT_EQ(messages_.shown[0].kind, MessageKind::Question);
  EXPECT_EQ(duration->text(), QStringLiteral("77"));
  messages_.answer = kAnswerYes;
  reset->click();
  EXPECT_EQ(duration->text(), QStringLiteral("3"));
  EXPECT_EQ(loadStart->text(), QStringLiteral("50.00"));
  // The same control has a different default on this page, "50" without decimals, where the other
  // page has "50.00".
  EXPECT_EQ(dlg_->m_testConfig.m_page5.ControlAs<QLineEdit>(PageControl::LoadStartEdit)->text(), QStringLiteral("50"));
  EXPECT_EQ(dlg_->m_portConfig.BaseMacEdit()->text(), QStringLiteral("02-5E-C1-21-00-00"));
  // The list is not cleared between the clicks, so the two entries are the question answered No
  // and the one answered Yes.
  EXPECT_EQ(messages_.shown.size(), 2u);  // no closing message
}

TEST_F(ConfigCommands, TheCommandsDoNothingWhileARunIsActive) {
  const std::u16string before = Snapshot();
  appState().runActive = true;
  // A file that would load, so a command that ran in spite of the active run would show in the
  // recorders or change the snapshot.
  dialogs_.answer = GoldenPath();
  dlg_->OnLoadSavedConfiguration();
  dlg_->OnLoadDefaultConfiguration();
  dlg_->OnSaveConfiguration();
  dlg_->OnClickedReset();
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_TRUE(dialogs_.shown.empty());
  EXPECT_EQ(Snapshot(), before);
  // The File menu's commands are disabled as the menu opens.
  for (QAction* action : dlg_->MainMenu()->actions()) {
    if (!action->menu()) continue;
    // Called directly in place of opening the menu, since this is where the commands get their
    // enabled state.
    dlg_->OnInitMenuPopup(action->menu());
    for (QAction* command : action->menu()->actions()) {
      // The command number is kept in the action's data. An action without one, such as a
      // separator, gives 0.
      const int id = command->data().toInt();
      if (id == COrvix2889_TestDlg::kCmdLoadDefault || id == COrvix2889_TestDlg::kCmdLoadSaved ||
          id == COrvix2889_TestDlg::kCmdSaveConfig) {
        EXPECT_FALSE(command->isEnabled()) << id;
      }
    }
  }
  appState().runActive = false;
  // With runActive cleared, this second flag alone must be enough to block the save.
  appState().testRunning = true;
  dlg_->OnSaveConfiguration();
  EXPECT_TRUE(dialogs_.shown.empty());
}

}  // namespace

// unshare() gives the calling thread its own copy of the mount table and threads started later
// share it, hence the place at the very top. Marking all mounts private keeps the tests' mounts
// from spreading back to the system. If unshare() fails, the mount call is not made, since it
// would act on the system's own table. A failure of either only clears the flag, and the tests run
// all the same.
int main(int argc, char** argv) {
  // Before any thread: a mount namespace of the program's own.
  g_mountNamespace = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
