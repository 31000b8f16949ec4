#include "stand_in_pages.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

TemplateWindow::TemplateWindow(int templateId, const QString& caption, QWidget* parent, bool topLevel)
    : QDialog(parent, topLevel ? Qt::Dialog : Qt::Widget), templateId_(templateId) {
  setObjectName(QString::number(templateId));
  // A page, not a window: a dialog asked for no window type becomes one.
  if (!topLevel) setWindowFlags(Qt::Widget);
  if (!caption.isEmpty()) setWindowTitle(caption);
  hide();
}

CReport::CReport(QWidget* parent) : TemplateWindow(kTemplate, QString(), parent, false) {
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QString::number(kTabControl));
  for (const char* name : {"Error Filtering", "Forwarding", "Broadcast Forwarding", "Broadcast Latency",
                           "Forward Pressure", "Address Learning", "Address Caching", "Counter"}) {
    auto* page = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(page);
    auto* empty = new QLabel(QStringLiteral("No results yet."), page);
    empty->setAlignment(Qt::AlignCenter);
    empty->setEnabled(false);
    layout->addWidget(empty);
    tabs_->addTab(page, QString::fromLatin1(name));
  }
}

void CReport::BuildChart(int /*page*/) {}

void CReport::PlaceControls(int growX, int growY) { tabs_->setGeometry(6, 5, growX + 551, growY + 439); }
