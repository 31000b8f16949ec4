#include "application.h"

#include <QDir>
#include <QLockFile>

#include <clocale>

#include "app_state.h"
#include "program_settings.h"
#include "main_dialog.h"
#include "message_box.h"
#include "string_table.h"

SingleInstanceLock::SingleInstanceLock(const QString& folder)
    : path_(QDir(folder.isEmpty() ? QDir::tempPath() : folder)
                .filePath(QString::fromLatin1(kInstanceGuid) + QStringLiteral(".lock"))),
      lock_(std::make_unique<QLockFile>(path_)) {
  // The lock lives as long as the process: never stale while we run.
  lock_->setStaleLockTime(0);
}

SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::TryLock() { return lock_->tryLock(0); }

void KeepNumbersInTheCLocale() { std::setlocale(LC_NUMERIC, "C"); }

bool COrvix2889_TestApp::InitInstance() {
  auto dialog = std::make_unique<COrvix2889_TestDlg>();
  AppState& state = appState();
  state.storedLanguage = ReadLanguageSetting();
  dialog->OnLanguageEnglish();
  state.languageInitDone = true;

  instanceLock_ = std::make_unique<SingleInstanceLock>(lockFolder_);
  if (!instanceLock_->TryLock()) {
    // The program's own (English) texts: the stored language is applied
    // only by the main window.
    ShowMessage(nullptr, Str(3208), state.titleText, MessageKind::Information);
    return false;
  }
  dialog->DoModal();
  dialog.reset();
  return false;
}
