#include "application.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "app_state.h"
#include "program_settings.h"
#include "main_dialog.h"
#include "message_box.h"
#include "string_table.h"

SingleInstanceLock::SingleInstanceLock(const QString& folder)
    : path_(QDir(folder.isEmpty() ? QDir::tempPath() : folder)
                .filePath(QStringLiteral("Orvix-2889-%1-%2.lock")
                              .arg(QString::fromLatin1(kInstanceGuid))
                              .arg(::getuid()))) {}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool SingleInstanceLock::TryLock() {
  if (fd_ >= 0) return true;
  const QByteArray name = QFile::encodeName(path_);
  // The file stays when the program ends (removing it would race with the
  // next start); only the kernel's lock on it counts. Not inherited by the
  // programs this one starts.
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    qWarning("Single-instance lock %s cannot be opened (%s); starting without it.", name.constData(),
             std::strerror(errno));
    return true;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || !S_ISREG(info.st_mode)) {
    // Someone else's file under our name: it proves nothing about our
    // instances, and its owner could hold it to keep us out.
    qWarning("Single-instance lock %s is not this user's file; starting without it.", name.constData());
    ::close(fd);
    return true;
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return false;
    qWarning("Single-instance lock %s cannot be taken (%s); starting without it.", name.constData(),
             std::strerror(error));
    return true;
  }
  fd_ = fd;
  return true;
}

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
