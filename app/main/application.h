// The application object: the single-instance lock, the stored language,
// the process's number locale and the main window's modal run.
#pragma once

#include <QString>

#include <memory>

class QLockFile;

// The one running instance of the program holds this lock.
class SingleInstanceLock {
 public:
  // The lock file in `folder` (the temporary folder by default), named after
  // the program's instance GUID.
  explicit SingleInstanceLock(const QString& folder = QString());
  ~SingleInstanceLock();

  // False when another live process holds the lock.
  bool TryLock();
  QString FilePath() const { return path_; }

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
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
