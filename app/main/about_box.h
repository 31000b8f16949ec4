// The About box: the program's version and the tester's facts as the device
// link last reported them.
#pragma once

#include <QString>

class QWidget;
struct SystemInfo;

// Shows the About box modally. `kind` and `flag` are kept for the callers'
// sake; the box is the same for every kind.
void CreateAboutDialog(int kind, const QString& version, bool flag, QWidget* parent);
// The tester facts that the box shows from now on.
void SetAboutDialogSysInfo(const SystemInfo& facts);
