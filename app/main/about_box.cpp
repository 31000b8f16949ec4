#include "about_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "artwork.h"
#include "device_link.h"

namespace {

SystemInfo& StoredFacts() {
  static SystemInfo facts;
  return facts;
}

}  // namespace

void SetAboutDialogSysInfo(const SystemInfo& facts) { StoredFacts() = facts; }

void CreateAboutDialog(int /*kind*/, const QString& version, bool /*flag*/, QWidget* parent) {
  QDialog box(parent);
  box.setObjectName(QStringLiteral("AboutBox"));
  box.setWindowTitle(QStringLiteral("About Orvix-2889"));
  auto* layout = new QVBoxLayout(&box);
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(&box);
  icon->setPixmap(ProgramIcon().pixmap(64, 64));
  head->addWidget(icon, 0, Qt::AlignTop);
  auto* title = new QLabel(
      QStringLiteral("<b style='font-size:16pt'>Orvix-2889 %1</b><br>"
                     "Benchmarking methodology for LAN switching devices (RFC 2889)<br>"
                     "Copyright \u00A9 Quelvar Corporation. All rights reserved.")
          .arg(version.toHtmlEscaped()),
      &box);
  title->setTextFormat(Qt::RichText);
  head->addWidget(title, 1);
  layout->addLayout(head);

  const SystemInfo& f = StoredFacts();
  auto* facts = new QFormLayout;
  const auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
  facts->addRow(QStringLiteral("Model:"), new QLabel(orDash(f.model), &box));
  facts->addRow(QStringLiteral("S/N:"), new QLabel(orDash(f.serialNumber), &box));
  facts->addRow(QStringLiteral("MAC:"), new QLabel(orDash(f.macText), &box));
  facts->addRow(QStringLiteral("Hardware version:"), new QLabel(orDash(f.hardwareVersion), &box));
  facts->addRow(QStringLiteral("Firmware version:"), new QLabel(orDash(f.firmwareVersion), &box));
  facts->addRow(QStringLiteral("API version:"), new QLabel(orDash(f.apiVersion), &box));
  facts->addRow(QStringLiteral("Manufacture date:"), new QLabel(orDash(f.manufactureDate), &box));
  layout->addLayout(facts);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  box.exec();
}
