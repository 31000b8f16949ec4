// Windows of the main window whose own work is built elsewhere: each exists
// with its class name and template number so that the main window can own,
// place, show and hide it from the start. Their contents arrive with the
// features they belong to.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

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


#undef ORVIX_TEMPLATE_WINDOW
