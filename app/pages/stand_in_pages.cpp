#include "stand_in_pages.h"

TemplateWindow::TemplateWindow(int templateId, const QString& caption, QWidget* parent, bool topLevel)
    : QDialog(parent, topLevel ? Qt::Dialog : Qt::Widget), templateId_(templateId) {
  setObjectName(QString::number(templateId));
  // A page, not a window: a dialog asked for no window type becomes one.
  if (!topLevel) setWindowFlags(Qt::Widget);
  if (!caption.isEmpty()) setWindowTitle(caption);
  hide();
}
