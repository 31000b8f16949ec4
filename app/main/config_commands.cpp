// Load Config, Save Config and Reset of the main window.
#include "config_commands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include "app_state.h"
#include "config_binding.h"
#include "file_dialog.h"
#include "main_dialog.h"
#include "translation.h"
#include "message_box.h"
#include "page_config_controls.h"
#include "string_table.h"

namespace {

// Carries out the main window's load, save and reset of the configuration. Each command returns at
// once while a run is active, and loading and resetting also ask for confirmation first. Loading
// parses a file into the dialog's m_xml and applies it to the pages through a PageConfigControls
// adapter; saving goes the other way through the same document, and reset sets defaults without a
// file. File dialogs pass through ShowFileDialog, where a presenter kept in a function-local
// static can take their place, and the program folder can be overridden in the same way.
FileDialogPresenter& CurrentFileDialog() {
  static FileDialogPresenter presenter;
  return presenter;
}

// An empty text means no override; ConfigFolder then uses the application's own folder.
QString& ProgramFolderOverride() {
  static QString folder;
  return folder;
}

// Boxes that the Parts show without a caption of their own.
QString PlainCaption() {
  const QString name = QCoreApplication::applicationName();
  return name.isEmpty() ? appState().titleText : name;
}

bool RunActive() {
  const AppState& state = appState();
  return state.runActive || state.testRunning;
}

// Built anew for each command from the dialog's live pages and records.
PageConfigControls PagesOf(COrvix2889_TestDlg& dlg) {
  return PageConfigControls(dlg.m_portConfig, dlg.m_testConfig, dlg.m_frameSetup, dlg.NavTree(), &dlg.records);
}

// Reads, checks and applies `path`; false (with its message shown) when the
// file was refused and no page changed.
bool LoadConfigurationFile(COrvix2889_TestDlg& dlg, const QString& path, bool mapSpeedsByModel) {
  XmlDocument& doc = dlg.m_xml;
  const bool read = doc.LoadFile(QFile::encodeName(path).toStdString());
  if (!read || !doc.ParseSucceeded()) {
    const QString reason = QString::fromStdU16String(doc.GetResultText());
    dlg.AppendLog(QStringLiteral("Configuration file \"%1\": %2").arg(path, reason));
    // The "can't find" text is chosen only if reading failed with exactly this reason, so the
    // choice hangs on the wording GetResultText returns. A file that was read but did not parse
    // gets the "not well formed" text.
    const QString text = read || reason != QStringLiteral("No such file or directory")
                             ? TrText("Messages", "--> This config file is not well formed !").Text()
                             : TrText("Messages", "--> Can't find the config file !").Text();
    ShowMessage(&dlg, QStringLiteral("\r\n%1\r\n\"%2\"").arg(text, path), PlainCaption(), MessageKind::Warning);
    return false;
  }
  config::LoadOptions options;
  options.mapSpeedsByModel = mapSpeedsByModel;
  options.modelText = appState().modelText;
  options.log = [&dlg](const QString& line) { dlg.AppendLog(line); };
  PageConfigControls pages = PagesOf(dlg);
  // Only VersionRefused counts as a failure; any other result is reported to the caller as loaded.
  if (config::LoadConfiguration(doc, pages, options) == config::LoadResult::VersionRefused) {
    ShowMessage(&dlg, TrText("Messages", "Currently choosen configuration file does not support for Orvix-2889 v1.0b016!").Text(),
                PlainCaption(), MessageKind::Warning);
    return false;
  }
  return true;
}

}  // namespace

void SetFileDialogPresenter(FileDialogPresenter presenter) { CurrentFileDialog() = std::move(presenter); }

QString ShowFileDialog(const FileDialogRequest& request) {
  // An empty std::function tests false, so without a presenter the Qt dialog below is used.
  if (const FileDialogPresenter& presenter = CurrentFileDialog()) return presenter(request);
  QFileDialog dialog(request.parent);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setDirectory(request.folder);
  dialog.setNameFilter(request.filter);
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.proposedName.isEmpty()) dialog.selectFile(request.proposedName);
  FitFileDialog(dialog);
  // Cancel gives an empty text, which the callers take as "do nothing".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}


void SetConfigProgramFolder(const QString& folder) { ProgramFolderOverride() = folder; }

QString ConfigFolder() {
  const QString program =
      ProgramFolderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolderOverride();
  // filePath adds no separator at the end, so it is appended here: program folder "/opt/app" gives
  // "/opt/app/Config/". DefaultConfigFile relies on it when it joins the file name directly.
  return QDir(program).filePath(QStringLiteral("Config")) + QLatin1Char('/');
}

QString DefaultConfigFile() { return ConfigFolder() + QStringLiteral("Default_Config.xml"); }

void COrvix2889_TestDlg::OnLoadDefaultConfiguration() {
  if (RunActive()) return;
  // Both questions must be answered with yes before a page changes.
  if (ShowStringMessage(this, 3259, MessageKind::Question) != kAnswerYes) return;
  if (ShowStringMessage(this, 3204, MessageKind::Question) != kAnswerYes) return;
  AppendLog(QStringLiteral("Load Default Configuration"));
  // Speeds are mapped by model for the default file only; OnLoadSavedConfiguration passes false.
  // The result is not needed, as a refusal has already shown its message.
  LoadConfigurationFile(*this, DefaultConfigFile(), true);
}

void COrvix2889_TestDlg::OnLoadSavedConfiguration() {
  if (RunActive()) return;
  if (ShowStringMessage(this, 3259, MessageKind::Question) != kAnswerYes) return;
  FileDialogRequest request;
  request.parent = this;
  request.folder = ConfigFolder();
  request.filter = TrText("Messages", "XML   Files(*.xml)").Text();
  request.defaultSuffix = QStringLiteral("xml");
  const QString path = ShowFileDialog(request);
  if (path.isEmpty()) return;
  AppendLog(QStringLiteral("Load Saved Configuration"));
  // The success message appears only here; on failure LoadConfigurationFile has already told the
  // user why.
  if (LoadConfigurationFile(*this, path, false)) ShowMessage(this, Str(3205), PlainCaption());
}

void COrvix2889_TestDlg::OnSaveConfiguration() {
  if (RunActive()) return;
  PageConfigControls pages = PagesOf(*this);
  // Runs before the file dialog, so the pairs are refreshed even if the user then cancels.
  pages.RefreshPairsBeforeSave();
  FileDialogRequest request;
  request.parent = this;
  request.save = true;
  request.folder = ConfigFolder();
  request.proposedName = config::ProposedConfigFileName(appState().dutName, QDateTime::currentDateTime());
  request.filter = TrText("Messages", "XML Files (*.xml);;All Files (*)").Text();
  request.defaultSuffix = QStringLiteral("xml");
  const QString path = ShowFileDialog(request);
  if (path.isEmpty()) return;
  AppendLog(QStringLiteral("Save Current Configuration"));
  // Fills m_xml from the pages; this must come before SaveFile, which writes that document and
  // would otherwise write its earlier contents.
  config::SaveConfiguration(pages, m_xml);
  if (m_xml.SaveFile(QFile::encodeName(path).toStdString())) {
    ShowMessage(this, Str(3206), PlainCaption());
    return;
  }
  // The reason is taken from the same document right after the failed write, for both the log and
  // the message.
  const QString reason = QString::fromStdU16String(m_xml.GetResultText());
  AppendLog(QStringLiteral("Configuration not saved to \"%1\": %2").arg(path, reason));
  ShowMessage(this, QStringLiteral("\r\n--> Can't save the config file !\r\n\"%1\"\r\n%2").arg(path, reason),
              PlainCaption(), MessageKind::Error);
}

// Asks only the second of the two questions used for the default file, and reads no file.
void COrvix2889_TestDlg::OnClickedReset() {
  if (RunActive()) return;
  if (ShowStringMessage(this, 3204, MessageKind::Question) != kAnswerYes) return;
  PageConfigControls pages = PagesOf(*this);
  config::ApplyResetDefaults(pages);
}
