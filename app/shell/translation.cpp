// Keeps the texts set through translation.h in the current language: each
// widget that shows one gets a small child object that receives the
// widget's LanguageChange (a widget hands that event on to its children)
// and runs the widget's relabel functions.
#include "translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QWidget>

#include <vector>

#include "string_table.h"
#include "text_fitting.h"

namespace {

// Ties each relabel function to the life of its widget: as a child it is destroyed with the
// widget, so a function may capture that widget's plain pointer.
class LanguageFollower : public QObject {
 public:
  explicit LanguageFollower(QWidget* widget) : QObject(widget) { setObjectName(QStringLiteral("orvixLanguageFollower")); }

  void Add(std::function<void()> relabel) {
    relabel();
    relabels_.push_back(std::move(relabel));
  }

  // Runs the functions in the order they were added, so the later of two that set the same text
  // wins. A relabel must not register another one for the same widget, as `Add` would grow the
  // vector while this loop walks it.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::LanguageChange) {
      for (const std::function<void()>& relabel : relabels_) relabel();
      return true;
    }
    return QObject::event(event);
  }

 private:
  std::vector<std::function<void()>> relabels_;
};

// Keeps one follower per widget, made on first use. The class has no Q_OBJECT macro, so
// `dynamic_cast` finds it rather than `qobject_cast`.
LanguageFollower* FollowerOf(QWidget* widget) {
  for (QObject* child : widget->children())
    if (auto* follower = dynamic_cast<LanguageFollower*>(child)) return follower;
  return new LanguageFollower(widget);
}

}  // namespace

// With a null widget the function is dropped without being run, so the setters below may build a
// lambda around a null pointer.
void OnLanguageChange(QWidget* widget, std::function<void()> relabel) {
  if (widget == nullptr || !relabel) return;
  FollowerOf(widget)->Add(std::move(relabel));
}

// The stored `TrKey` holds bare pointers, so its strings must outlive the label, as literals do.
void SetTrText(QLabel* label, TrKey text) {
  OnLanguageChange(label, [label, text] { label->setText(LabelLines(text.Text())); });
}

void SetTrText(QAbstractButton* button, TrKey text) {
  OnLanguageChange(button, [button, text] { button->setText(text.Text()); });
}

void SetTrTitle(QGroupBox* group, TrKey text) {
  OnLanguageChange(group, [group, text] { group->setTitle(text.Text()); });
}

void SetTrWindowTitle(QWidget* window, TrKey text) {
  OnLanguageChange(window, [window, text] { window->setWindowTitle(text.Text()); });
}

// `Str(id)` is looked up again on each run, while `suffix` is a copy that stays untranslated.
void SetStrText(QLabel* label, int id, const QString& suffix) {
  OnLanguageChange(label, [label, id, suffix] { label->setText(LabelLines(Str(id) + suffix)); });
}

void SetStrText(QAbstractButton* button, int id, const QString& suffix) {
  OnLanguageChange(button, [button, id, suffix] { button->setText(Str(id) + suffix); });
}

void SetStrTitle(QGroupBox* group, int id, const QString& suffix) {
  OnLanguageChange(group, [group, id, suffix] { group->setTitle(Str(id) + suffix); });
}

void SetStrWindowTitle(QWidget* window, int id, const QString& suffix) {
  OnLanguageChange(window, [window, id, suffix] { window->setWindowTitle(Str(id) + suffix); });
}

void SetTrText(QAction* action, QWidget* owner, TrKey text) {
  // The function lives as long as `owner`, which may outlast the action; the guarded pointer turns
  // null when the action is destroyed.
  QPointer<QAction> guarded(action);
  OnLanguageChange(owner, [guarded, text] {
    if (guarded) guarded->setText(text.Text());
  });
}

void SetTrItems(QComboBox* combo, std::initializer_list<TrKey> items) {
  OnLanguageChange(combo, [combo, keys = std::vector<TrKey>(items)] {
    const QSignalBlocker block(combo);
    const int current = combo->currentIndex();
    for (int i = 0; i < int(keys.size()); ++i) {
      // The first run on an empty combo adds the items and later runs rename them in place. With
      // three keys and five items, the last two keep their text.
      if (i < combo->count())
        combo->setItemText(i, keys[std::size_t(i)].Text());
      else
        combo->addItem(keys[std::size_t(i)].Text());
    }
    // On a first fill `current` is -1, and restoring it would undo Qt's own selection of the first
    // added item.
    if (current >= 0) combo->setCurrentIndex(current);
  });
}

void SetValueItems(QComboBox* combo, const char* context, const QStringList& values) {
  const char* const kContextProperty = "orvixValueContext";
  // Must be read before the property is set below; it tells a refill from the first call, so that
  // only one relabel function is registered.
  const bool following = combo->property(kContextProperty).isValid();
  combo->setProperty(kContextProperty, QByteArray(context));
  combo->clear();
  for (const QString& value : values)
    combo->addItem(QCoreApplication::translate(context, value.toUtf8().constData()), value);
  if (following) return;
  OnLanguageChange(combo, [combo, kContextProperty] {
    // Read at each run, since a refill may have changed the context.
    const QByteArray itemContext = combo->property(kContextProperty).toByteArray();
    const QSignalBlocker block(combo);
    for (int i = 0; i < combo->count(); ++i) {
      const QString value = combo->itemData(i).toString();
      if (!value.isEmpty())
        combo->setItemText(i, QCoreApplication::translate(itemContext.constData(), value.toUtf8().constData()));
    }
  });
}

QString CurrentValue(const QComboBox* combo) {
  const QVariant value = combo->currentData();
  // Items without data, such as those from `SetTrItems`, give their shown, translated text.
  return value.isValid() ? value.toString() : combo->currentText();
}

void RelabelAllWindows() {
  if (QCoreApplication::instance() == nullptr) return;
  // The catalogues queue a LanguageChange for every window as they come and
  // go; one event now, to each window that is not inside another, reaches
  // every widget (a widget hands it on to its children, windows included).
  QCoreApplication::removePostedEvents(nullptr, QEvent::LanguageChange);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // A dialog with a parent is reached through that parent; sending here too would relabel it
    // twice.
    if (window->parentWidget() != nullptr) continue;
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window, &change);
  }
}
