// Windows of the main window whose own work is built elsewhere: each exists
// with its class name and template number so that the main window can own,
// place, show and hide it from the start. Their contents arrive with the
// features they belong to.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

class QTabWidget;

// A hidden child window with a template number, found by that number.
class TemplateWindow : public QDialog {
  Q_OBJECT
 public:
  TemplateWindow(int templateId, const QString& caption, QWidget* parent, bool topLevel);
  int TemplateId() const { return templateId_; }

 private:
  int templateId_;
};

#define ORVIX_TEMPLATE_WINDOW(Class, Id, Caption, TopLevel)                 \
  class Class : public TemplateWindow {                                     \
   public:                                                                  \
    static constexpr int kTemplate = Id;                                    \
    explicit Class(QWidget* parent = nullptr)                               \
        : TemplateWindow(Id, QStringLiteral(Caption), parent, TopLevel) {} \
  };

ORVIX_TEMPLATE_WINDOW(CConnectServer, 174, "Connect Server", true)
ORVIX_TEMPLATE_WINDOW(CSelectConfig, 194, "Select Configuration", true)
ORVIX_TEMPLATE_WINDOW(CReMapping, 201, "Port Remapping", true)
ORVIX_TEMPLATE_WINDOW(CReServe, 202, "Port Reservation", true)

#undef ORVIX_TEMPLATE_WINDOW

// The report window: a tab control with the result pages of the eight
// tests and the counters.
class CReport : public TemplateWindow {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 157;
  static constexpr int kTabControl = 1009;
  explicit CReport(QWidget* parent = nullptr);

  QTabWidget* Tabs() const { return tabs_; }
  // Redraws the chart of result page `page` (1 to 7) from the last run.
  void BuildChart(int page);
  // Places the tab control and the result pages by the main window's growth.
  void PlaceControls(int growX, int growY);

 private:
  QTabWidget* tabs_;
};
