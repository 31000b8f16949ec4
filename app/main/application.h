// The application object: the single-instance lock, the stored language,
// the process's number locale and the main window's modal run.
#pragma once

#include <QString>

#include <memory>

// The one running instance of the program of a user holds this lock. It is
// a kernel lock on an open file (flock): it ends with the process however
// the process ends, so a program killed hard leaves nothing that blocks the
// next start. The file is per user, so that no other user's program, live
// or dead, blocks this user.
class SingleInstanceLock {
 public:
  // The lock file in `folder` (the temporary folder by default), named after
  // the program's instance GUID and the user id.
  explicit SingleInstanceLock(const QString& folder = QString());
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // False only when another live instance of this user holds the lock. A
  // lock file that cannot be used (not this user's, an unwritable folder) is
  // reported on stderr and does not keep the program from starting.
  bool TryLock();
  QString FilePath() const { return path_; }

 private:
  QString path_;
  int fd_ = -1;
};

inline constexpr char kInstanceGuid[] = "7F3A9C21-4B8E-4d2F-9E61-2C5A8B0D4F17";

// Numbers the program writes and reads (grid texts, workbook cells,
// configuration values, chart labels) keep the C locale's decimal point
// whatever the user's locale: the application object has set the C
// library's locale from the environment, and this sets its number part back
// to "C". Call once the application object exists, before any other thread
// starts.
void KeepNumbersInTheCLocale();

class COrvix2889_TestApp {
 public:
  // Runs the program; returns false in every case, as the framework expects
  // of a dialog-based program.
  bool InitInstance();
  // Where the single-instance lock lives (tests use their own folder).
  void SetLockFolder(const QString& folder) { lockFolder_ = folder; }

 private:
  QString lockFolder_;
  std::unique_ptr<SingleInstanceLock> instanceLock_;
};
