// Looks at the program's real message box while it is open: `ShowMessage`
// without a presenter runs the box's own event loop, in which the probe's
// timer finds the box, hands it to `inspect` and closes it.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

namespace testsupport {

// Runs `show` (which opens a modal box and returns when it closes); gives
// whether a box was seen. The box is closed as if its Escape button were
// pressed.
inline bool ProbeMessageBox(const std::function<void()>& show, const std::function<void(QMessageBox&)>& inspect) {
  bool seen = false;
  QTimer probe;
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    probe.stop();
    seen = true;
    inspect(*box);
    box->done(QMessageBox::No);
  });
  probe.start();
  show();
  return seen;
}

// A button's text without its access key: "&Yes" and "はい(&Y)" give "Yes" and "はい".
inline QString WithoutAccessKey(QString text) {
  static const QRegularExpression bracketed(QStringLiteral("\\(&.\\)"));
  text.remove(bracketed);
  text.remove(QLatin1Char('&'));
  return text.trimmed();
}

}  // namespace testsupport
