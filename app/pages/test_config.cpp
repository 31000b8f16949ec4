/*
 * Hosts the test pages behind a tab strip and keeps the traffic direction in the shared
 * application state. The constructor only creates the controls; OnInitDialog fills the tabs, shows
 * the stored direction and places everything. Tab changes by the user or through SelectTab end in
 * OnSelchangeTab, which hides all pages before it shows one.
 */
#include "test_config.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>

#include "app_state.h"
#include "controls.h"

namespace {

constexpr int kDefaultModelBitmap = 166;
const char* const kTabTexts[CTestConfig::kTabCount] = {
    "Error Filtering", "Forwarding", "Broadcast Forwarding", "Broadcast Latency",
    "Forward Pressure", "Address Learning", "Address Caching"};

}  // namespace

CTestPageBase::CTestPageBase(int templateId, QWidget* parent) : QDialog(parent, Qt::Widget), templateId_(templateId) {
  setObjectName(QString::number(templateId));
  hide();
}

// The pages are members, not heap objects: they are destroyed before the QWidget base deletes its
// children, so they are not deleted twice.
CTestConfig::CTestConfig(QWidget* parent)
    : QDialog(parent, Qt::Widget),
      m_page1(this), m_page2(this), m_page3(this), m_page4(this),
      m_page5(this), m_page6(this), m_page7(this), m_page8(this) {
  setObjectName(QString::number(kTemplate));
  tabs_ = new QTabBar(this);
  tabs_->setObjectName(QString::number(kTabControl));
  tabs_->setExpanding(false);
  sourceGroup_ = new QGroupBox(QStringLiteral("Source Ports"), this);
  sourceGroup_->setObjectName(QStringLiteral("1095"));
  destinationGroup_ = new QGroupBox(QStringLiteral("Destination Ports"), this);
  destinationGroup_->setObjectName(QStringLiteral("1096"));
  const int ids[4] = {kSourcePortA, kSourcePortB, kDestinationPortA, kDestinationPortB};
  for (int i = 0; i < 4; ++i) {
    QWidget* group = i < 2 ? sourceGroup_ : destinationGroup_;
    radios_[size_t(i)] = new QRadioButton(i % 2 == 0 ? QStringLiteral("Port A") : QStringLiteral("Port B"), group);
    radios_[size_t(i)]->setObjectName(QString::number(ids[i]));
    // Auto-exclusion works among buttons of one parent, so source and destination each keep their
    // own checked button.
    radios_[size_t(i)]->setAutoExclusive(true);
    radios_[size_t(i)]->setGeometry(14, 24 + (i % 2) * 28, 110, 22);
  }
  modelPicture_ = new CPictureCtrlT(this);
  modelPicture_->setObjectName(QString::number(kModelPicture));
  // clicked, unlike toggled, is not sent by setChecked, so the handlers can check both buttons
  // without calling each other.
  connect(radios_[0], &QRadioButton::clicked, this, &CTestConfig::OnDirectionAtoB);
  connect(radios_[3], &QRadioButton::clicked, this, &CTestConfig::OnDirectionAtoB);
  connect(radios_[1], &QRadioButton::clicked, this, &CTestConfig::OnDirectionBtoA);
  connect(radios_[2], &QRadioButton::clicked, this, &CTestConfig::OnDirectionBtoA);
  connect(tabs_, &QTabBar::currentChanged, this, &CTestConfig::OnSelchangeTab);
  hide();
}

CTestConfig::~CTestConfig() = default;

void CTestConfig::OnInitDialog() {
  modelPicture_->SetBitmapId(kDefaultModelBitmap);
  {
    // The first added tab becomes current and would send currentChanged. Blocked, it shows no
    // page, and all pages stay hidden until a tab is chosen. A second call would add the tabs
    // again.
    const QSignalBlocker block(tabs_);
    for (const char* text : kTabTexts) tabs_->addTab(QString::fromLatin1(text));
  }
  if (appState().direction.load() == 0) OnDirectionAtoB(); else OnDirectionBtoA();
  sourceGroup_->setGeometry(14, 3, 140, 104);
  destinationGroup_->setGeometry(213, 3, 140, 104);
  modelPicture_->setGeometry(406, 0, 233, 112);
  HideAllPages();
  PlaceControls(appState().layoutGrowX, appState().layoutGrowY);
}

void CTestConfig::PlaceControls(int gx, int gy) {
  tabs_->setGeometry(12, 123, gx + 539, 24);
  for (int tab = 0; tab < kTabCount; ++tab) PageOfTab(tab)->setGeometry(13, 147, gx + 535, gy + 264);
}

// Tab order differs from page number: tab 2 is m_page5 and tab 5 is m_page3. The cases must follow
// kTabTexts. Any other index, also -1, gives m_page8.
CTestPageBase* CTestConfig::PageOfTab(int index) const {
  CTestConfig* self = const_cast<CTestConfig*>(this);
  switch (index) {
    case 0: return &self->m_page1;
    case 1: return &self->m_page2;
    case 2: return &self->m_page5;
    case 3: return &self->m_page6;
    case 4: return &self->m_page7;
    case 5: return &self->m_page3;
    case 6: return &self->m_page4;
    default: return &self->m_page8;
  }
}

void CTestConfig::HideAllPages() {
  // Runs up to and including kTabCount, since index 7 reaches m_page8, which has no tab.
  for (int i = 0; i <= kTabCount; ++i) PageOfTab(i)->hide();
}

// Calls the handler itself, as the tab bar sends no signal when `index` is already current; the
// blocker avoids a second run when it is not.
void CTestConfig::SelectTab(int index) {
  if (index < 0 || index >= kTabCount) return;
  {
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(index);
  }
  OnSelchangeTab(index);
}

int CTestConfig::CurrentTab() const { return tabs_->currentIndex(); }

void CTestConfig::OnSelchangeTab(int index) {
  HideAllPages();
  // The range test keeps m_page8, the fallback of PageOfTab, from being shown for an index without
  // a tab.
  if (CTestPageBase* page = PageOfTab(index); index >= 0 && index < kTabCount) page->show();
}

// A to B means source Port A, button 0, and destination Port B, button 3; checking them unchecks
// the other button in each group.
void CTestConfig::OnDirectionAtoB() {
  appState().direction = 0;
  radios_[0]->setChecked(true);
  radios_[3]->setChecked(true);
}

void CTestConfig::OnDirectionBtoA() {
  appState().direction = 1;
  radios_[1]->setChecked(true);
  radios_[2]->setChecked(true);
}
