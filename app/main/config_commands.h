// The main window's configuration commands (Load Config, Save Config,
// Reset) and what tests replace in them: the file dialogs and the program
// folder whose "Config" folder holds the default configuration.
#pragma once

#include <QString>

#include <functional>

class QWidget;

struct FileDialogRequest {
  QWidget* parent = nullptr;
  bool save = false;        // a save dialog (asks before replacing a file)
  QString folder;           // where the dialog starts
  QString proposedName;     // the file name offered by a save dialog
  QString filter;
  QString defaultSuffix;
};

// Returns the chosen file's full path, or an empty text for Cancel.
using FileDialogPresenter = std::function<QString(const FileDialogRequest&)>;

// Replaces the file dialogs (tests answer them); an empty presenter restores them.
void SetFileDialogPresenter(FileDialogPresenter presenter);
// Shows a file dialog (or asks the presenter that replaces it).
QString ShowFileDialog(const FileDialogRequest& request);

// The folder of the configuration files, ending in a separator: "Config/"
// in the program's folder.
QString ConfigFolder();
// Replaces the program's folder (tests); an empty text restores it.
void SetConfigProgramFolder(const QString& folder);

// The file of the default configuration.
QString DefaultConfigFile();
