/*
 * Builds the About dialog afresh on each call and runs it modally, with the tester facts taken
 * from one process-wide SystemInfo. SetAboutDialogSysInfo must come before CreateAboutDialog for
 * its facts to show, as the rows are read once while the box is built. Captions and title go
 * through the translation helpers, while the values stay fixed for the life of the box.
 */
#include "about_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "artwork.h"
#include "device_link.h"
#include "translation.h"

#include <utility>

namespace {

SystemInfo& StoredFacts() {
  static SystemInfo facts;
  return facts;
}

}  // namespace

void SetAboutDialogSysInfo(const SystemInfo& facts) { StoredFacts() = facts; }

void CreateAboutDialog(int /*kind*/, const QString& version, bool /*flag*/, QWidget* parent) {
  // The box lives on the stack and owns its widgets as their parent, so nothing here needs
  // deleting; exec() at the end blocks until it is closed.
  QDialog box(parent);
  box.setObjectName(QStringLiteral("AboutBox"));
  SetTrWindowTitle(&box, TrText("AboutBox", "About Orvix-2889"));
  auto* layout = new QVBoxLayout(&box);
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(&box);
  icon->setPixmap(ProgramIcon().pixmap(64, 64));
  head->addWidget(icon, 0, Qt::AlignTop);
  auto* title = new QLabel(&box);
  title->setTextFormat(Qt::RichText);
  OnLanguageChange(title, [title, version] {
    // The label shows rich text, so each inserted string is escaped first. Passing all three to
    // one arg() call keeps a %2 inside the version from being taken as a placeholder.
    title->setText(QStringLiteral("<b style='font-size:16pt'>Orvix-2889 %1</b><br>%2<br>%3")
                       .arg(version.toHtmlEscaped(),
                            TrText("AboutBox", "Benchmarking methodology for LAN switching devices (RFC 2889)")
                                .Text()
                                .toHtmlEscaped(),
                            TrText("AboutBox", "Copyright \u00A9 Quelvar Corporation. All rights reserved.")
                                .Text()
                                .toHtmlEscaped()));
  });
  head->addWidget(title, 1);
  layout->addLayout(head);

  const SystemInfo& f = StoredFacts();
  auto* facts = new QFormLayout;
  const auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
  const std::pair<TrKey, QString> rows[] = {
      {TrText("AboutBox", "Model:"), f.model},
      {TrText("AboutBox", "S/N:"), f.serialNumber},
      {TrText("AboutBox", "MAC:"), f.macText},
      {TrText("AboutBox", "Hardware version:"), f.hardwareVersion},
      {TrText("AboutBox", "Firmware version:"), f.firmwareVersion},
      {TrText("AboutBox", "API version:"), f.apiVersion},
      {TrText("AboutBox", "Manufacture date:"), f.manufactureDate},
  };
  for (const auto& [name, value] : rows) {
    auto* label = new QLabel(&box);
    SetTrText(label, name);
    facts->addRow(label, new QLabel(orDash(value), &box));
  }
  layout->addLayout(facts);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  box.exec();
}
