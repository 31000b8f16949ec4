// The navigation tree, the main menu, the tool bar and their commands.
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include "about_box.h"
#include "app_state.h"
#include "controls.h"
#include "artwork.h"
#include "language_switch.h"
#include "program_settings.h"
#include "main_dialog.h"
#include "message_box.h"
#include "string_table.h"

namespace {

// The tests of the tree in tab order: item data, name string, description
// string, test enable flag.
struct TestNavEntry {
  // The page number stored in the tree item, which OnNavTreeSelChanged later reads to choose the
  // page.
  int itemData;
  int nameId;
  int descriptionId;
  // Index into appState().testEnabled, which supplies the first state of the check box.
  int enableIndex;
};
// The row order is part of the logic: OnNavTreeSelChanged subtracts kNavErrorFiltering from the
// item data and uses the result both as tab number and as index here. A row that is moved or
// inserted needs the kNav values and the tabs to move with it.
constexpr TestNavEntry kTestNav[7] = {
    {COrvix2889_TestDlg::kNavErrorFiltering, 3014, 3072, TestPage::ErrorFiltering},
    {COrvix2889_TestDlg::kNavForwarding, 3015, 3073, TestPage::Forwarding},
    {COrvix2889_TestDlg::kNavBroadcastForwarding, 3016, 3074, TestPage::BroadcastForwarding},
    {COrvix2889_TestDlg::kNavBroadcastLatency, 3017, 3075, TestPage::BroadcastLatency},
    {COrvix2889_TestDlg::kNavForwardPressure, 3018, 3076, TestPage::ForwardPressure},
    {COrvix2889_TestDlg::kNavAddressLearning, 3019, 3077, TestPage::AddressLearning},
    {COrvix2889_TestDlg::kNavAddressCaching, 3020, 3078, TestPage::AddressCaching},
};

// The test names 3014 to 3021 in order and the flag each one switches.
constexpr int kCheckNameFlags[8] = {
    TestPage::ErrorFiltering,   TestPage::Forwarding,     TestPage::BroadcastForwarding,
    TestPage::BroadcastLatency, TestPage::ForwardPressure, TestPage::AddressLearning,
    TestPage::AddressCaching,   TestPage::CongestionControl};

// Holds the page number of an item; FindItem searches by it.
constexpr int kItemDataRole = Qt::UserRole;
constexpr int kConnectedToolBarBitmap = 132;
constexpr int kDisconnectedToolBarBitmap = 133;
// Width and height of one picture in the strip, and also the icon size of the tool bar.
constexpr int kToolBarImageSize = 16;

// 0 on the root and 1 on the items below it. It is a role of its own, so Qt draws no icon from it
// by itself.
constexpr int kItemImageRole = Qt::UserRole + 1;

// Appends the item as the last child of parent, which then owns it, so the order of the calls is
// the order on screen.
QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int data) {
  auto* item = new QTreeWidgetItem(parent, QStringList{text});
  item->setData(0, kItemDataRole, data);
  item->setData(0, kItemImageRole, 1);
  // Qt makes new tree items user checkable by default. The flag is cleared here because
  // OnTestCheckChanged uses it to tell test items from the rest; FillNavigationTree sets it again
  // for the tests.
  item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
  return item;
}

// Creates the single top level item, from which FindItem starts its searches. Its text is the
// module text at the time of building.
QTreeWidgetItem* AddRoot(QTreeWidget* tree) {
  auto* root = new QTreeWidgetItem(tree, QStringList{appState().moduleText});
  root->setData(0, kItemDataRole, COrvix2889_TestDlg::kNavRoot);
  root->setData(0, kItemImageRole, 0);
  root->setFlags(root->flags() & ~Qt::ItemIsUserCheckable);
  return root;
}

// The navigation tree: every page, the ports and the tests, which carry the
// check boxes of their enable flags.
void FillNavigationTree(QTreeWidget* tree) {
  // Clearing the tree and setting check states would emit currentItemChanged and itemChanged. With
  // the signals blocked, a rebuild neither switches the page nor writes back to testEnabled.
  const QSignalBlocker block(tree);
  tree->clear();
  QTreeWidgetItem* root = AddRoot(tree);
  AddItem(root, Str(3006), COrvix2889_TestDlg::kNavSystem);
  QTreeWidgetItem* ports = AddItem(root, Str(3088), COrvix2889_TestDlg::kNavPortConfig);
  // Both port items carry the same item data as their group, so picking any of the three opens the
  // same page. FindItem tests a parent before its children and therefore returns the group.
  AddItem(ports, Str(3129) + QStringLiteral(" A"), COrvix2889_TestDlg::kNavPortConfig);
  AddItem(ports, Str(3129) + QStringLiteral(" B"), COrvix2889_TestDlg::kNavPortConfig);
  QTreeWidgetItem* tests = AddItem(root, Str(3089), COrvix2889_TestDlg::kNavTestConfig);
  for (const TestNavEntry& entry : kTestNav) AddItem(tests, Str(entry.nameId), entry.itemData);
  AddItem(root, Str(3008), COrvix2889_TestDlg::kNavFrameSetup);
  AddItem(root, Str(3005), COrvix2889_TestDlg::kNavReport);
  root->setExpanded(true);
  ports->setExpanded(true);
  tests->setExpanded(true);
  // The check boxes of the test items, found by their names.
  for (int i = 0; i < root->childCount(); ++i) {
    // Items are matched by their displayed text, so this works only while the strings come from
    // the same language as the items built above.
    if (root->child(i)->text(0) != Str(3089)) continue;
    QTreeWidgetItem* group = root->child(i);
    for (int j = 0; j < group->childCount(); ++j) {
      QTreeWidgetItem* item = group->child(j);
      for (const TestNavEntry& entry : kTestNav) {
        if (item->text(0) != Str(entry.nameId)) continue;
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The box mirrors the stored flag: the item named by string 3015, for example, is ticked
        // when testEnabled[TestPage::Forwarding] is true.
        item->setCheckState(0, appState().testEnabled[size_t(entry.enableIndex)] ? Qt::Checked : Qt::Unchecked);
      }
    }
  }
}

// The compact tree shown during a run: the pages only, no check boxes; only
// its Report item has item data (1).
void FillCompactTree(QTreeWidget* tree) {
  // Keeps OnHiddenTreeSelChanged from running while the items are replaced.
  const QSignalBlocker block(tree);
  tree->clear();
  QTreeWidgetItem* root = AddRoot(tree);
  // Selecting one of these four items makes OnHiddenTreeSelChanged store 0, while the Report item
  // stores 1.
  for (int nameId : {3006, 3088, 3089, 3008}) AddItem(root, Str(nameId), 0);
  AddItem(root, Str(3005), 1);
  root->setExpanded(true);
}

// Searches depth first, testing the item itself before its children, so the topmost of several
// items with equal data wins. A null item, as an empty tree gives, yields null.
QTreeWidgetItem* FindItem(QTreeWidgetItem* item, int data) {
  if (!item) return nullptr;
  if (item->data(0, kItemDataRole).toInt() == data) return item;
  for (int i = 0; i < item->childCount(); ++i)
    if (QTreeWidgetItem* found = FindItem(item->child(i), data)) return found;
  return nullptr;
}

void CentreOnScreen(QWidget* window) {
  // The size has to be settled first, because the centred position depends on it.
  window->adjustSize();
  PlaceCentred(window, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Navigation tree

void COrvix2889_TestDlg::BuildNavigationTree() {
  // Both trees read their texts while being built, so a change of language or module text shows
  // only after another call. The rebuild leaves no item selected; a caller that needs a page must
  // select it afterwards.
  FillNavigationTree(m_navTree);
  FillCompactTree(m_hiddenTree);
}

// Swaps the full tree for the compact one at the start of a run and back at its end. The return
// only changes visibility, so the full tree keeps the selection it had while hidden.
void COrvix2889_TestDlg::ShowRunTrees(bool running) {
  if (running) {
    // Rebuilding takes the check boxes from the current enable flags and must come before the
    // selections below, which it would otherwise discard.
    BuildNavigationTree();
    m_navTree->hide();
    m_hiddenTree->show();
    // The full tree is hidden by now but still drives the pages, so this selection is what opens
    // the report page. The compact tree's own selection only records its item data.
    SelectNavItem(kNavReport);
    if (QTreeWidgetItem* report = FindItem(m_hiddenTree->topLevelItem(0), 1)) m_hiddenTree->setCurrentItem(report);
  } else {
    m_hiddenTree->hide();
    m_navTree->show();
  }
}

// To be called once for a pair of trees: the connections go to lambdas, so a second call would
// make each handler run twice per signal.
void COrvix2889_TestDlg::ConnectNavigationTrees() {
  // The tree reports the change after it has toggled the check box.
  connect(m_navTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { OnTestCheckChanged(item); });
  connect(m_navTree, &QTreeWidget::currentItemChanged, this, [this] { OnNavTreeSelChanged(); });
  connect(m_hiddenTree, &QTreeWidget::currentItemChanged, this, [this] { OnHiddenTreeSelChanged(); });
}

// itemChanged is also emitted for changes of text or flags, and the checkable flag filters out the
// items that are not tests.
void COrvix2889_TestDlg::OnTestCheckChanged(QTreeWidgetItem* item) {
  if (!item || !(item->flags() & Qt::ItemIsUserCheckable)) return;
  const QString text = item->text(0);
  const bool checked = item->checkState(0) == Qt::Checked;
  for (int i = 0; i < 8; ++i) {
    // The item is identified by its name in the current language. Text equal to string 3016 gives
    // i = 2, and kCheckNameFlags[2] is the BroadcastForwarding flag. The loop also covers 3021,
    // although kTestNav ends at 3020.
    if (text == Str(3014 + i)) {
      appState().testEnabled[size_t(kCheckNameFlags[i])] = checked;
      return;
    }
  }
}

// Looks only in the full tree. Before the tree is filled there is no top level item, and the
// result is null.
QTreeWidgetItem* COrvix2889_TestDlg::FindNavItem(int itemData) const {
  return FindItem(m_navTree->topLevelItem(0), itemData);
}

void COrvix2889_TestDlg::SelectNavItem(int itemData) {
  if (QTreeWidgetItem* item = FindNavItem(itemData)) {
    // Qt emits no currentItemChanged when the item is already current, so the handler is called
    // directly. Without this, a button could not bring back a page whose item is still selected.
    if (m_navTree->currentItem() == item)
      OnNavTreeSelChanged();
    else
      m_navTree->setCurrentItem(item);
  }
}

void COrvix2889_TestDlg::OnHiddenTreeSelChanged() {
  // There is no current item right after the tree has been cleared; the stored value then stays as
  // it was.
  if (QTreeWidgetItem* item = m_hiddenTree->currentItem())
    appState().hiddenTreeItemData = item->data(0, kItemDataRole).toInt();
}

// Turns the selected item into a page: it records the page number, hides what belongs to other
// pages, sets title and description, and ends with OnPaint. m_currentView must be set by then.
void COrvix2889_TestDlg::OnNavTreeSelChanged() {
  QTreeWidgetItem* item = m_navTree->currentItem();
  if (!item) return;
  AppState& state = appState();
  const int value = item->data(0, kItemDataRole).toInt();
  state.currentPageId = value;
  QWidget* const portButtons[3] = {quickSetupButton_, defaultButton_, applyButton_};

  // The start view and the report have no title line; the other pages share one and set its text
  // in the switch below.
  if (value != kNavRoot && value != kNavReport) {
    titleLine_->show();
    pageTitle_->show();
  } else {
    // Hides what neither of the two views uses. The start view and the report exclude each other,
    // so the branches below hide the one that was not chosen.
    ShowPages({&m_system, &m_portConfig, &m_testConfig, &m_options, &m_frameSetup, titleLine_, pageTitle_,
               m_resetButton, quickSetupButton_, defaultButton_, applyButton_},
              false);
    if (value == kNavRoot) {
      m_currentView = kStartView;
      m_report.hide();
    } else {
      m_currentView = kReportView;
      m_mainView.hide();
    }
  }
  // The general product text is the default, and a single test replaces it further down. Setting
  // it each time removes the description of the test shown before.
  descriptionTitle_->setText(QStringLiteral("Quelvar Orvix-2889"));
  descriptionText_->setText(QStringLiteral("Orvix-2889 ") + Str(3071));

  switch (value) {
    case kNavSystem:
      m_currentView = kSystemView;
      ShowPages({&m_mainView, &m_portConfig, &m_testConfig, &m_options, &m_frameSetup, &m_report, m_resetButton,
                 quickSetupButton_, defaultButton_, applyButton_},
                false);
      pageTitle_->setText(Str(3006));
      break;
    case kNavPortConfig:
      m_currentView = kPortConfigView;
      ShowPages({&m_mainView, &m_system, &m_testConfig, &m_options, &m_frameSetup, &m_report, m_resetButton},
                false);
      // The port page is the one case that shows these three buttons; the other cases hide them
      // again.
      for (QWidget* button : portButtons) button->show();
      pageTitle_->setText(Str(3088));
      break;
    case kNavFrameSetup:
      m_currentView = kFrameSetupView;
      ShowPages({&m_mainView, &m_system, &m_portConfig, &m_testConfig, &m_options, &m_report, m_resetButton,
                 quickSetupButton_, defaultButton_, applyButton_},
                false);
      pageTitle_->setText(Str(3008));
      break;
    default:
      // Accepts the test group and the single tests. For a value outside this range the view
      // chosen before the switch remains.
      if (value >= kNavTestConfig && value <= kNavAddressCaching) {
        m_currentView = kTestConfigView;
        ShowPages({&m_mainView, &m_system, &m_portConfig, &m_options, &m_frameSetup, &m_report,
                   quickSetupButton_, defaultButton_, applyButton_},
                  false);
        // Every tab page is hidden first, so that no earlier one stays visible beside the tab
        // selected next.
        m_testConfig.HideAllPages();
        m_resetButton->show();
        // The group itself opens the first tab. A test's tab is its distance from
        // kNavErrorFiltering, so the kNav values must be consecutive: kNavBroadcastForwarding,
        // third in kTestNav, has to give 2, which selects strings 3016 and 3074.
        const int tab = value == kNavTestConfig ? 0 : value - kNavErrorFiltering;
        m_testConfig.SelectTab(tab);
        ShowTestPicture(tab);
        // For the group, tab 0 is only the tab to open, not a chosen test, so the general
        // description stays.
        if (value != kNavTestConfig) {
          state.messageText = Str(kTestNav[tab].nameId);
          descriptionTitle_->setText(state.messageText);
          state.messageText = Str(kTestNav[tab].descriptionId);
          descriptionText_->setText(state.messageText);
        }
        pageTitle_->setText(Str(3089));
      }
      break;
  }
  // Runs for root and report as well, once all visibility changes are made.
  OnPaint();
}

// ---------------------------------------------------------------------------
// Menus

QAction* COrvix2889_TestDlg::AddCommand(QMenu* menu, int id, const QString& text,
                                        void (COrvix2889_TestDlg::*handler)()) {
  // The action belongs to the dialog, not to the menu, so it outlives a deleted menu and must be
  // removed separately, as CreateMenus does. With a null menu it is only registered, and the
  // caller places it, as the tool bar does.
  auto* action = new QAction(text, this);
  action->setObjectName(QString::number(id));
  // OnInitMenuPopup recognises the command by this number.
  action->setData(id);
  connect(action, &QAction::triggered, this, handler);
  if (menu) menu->addAction(action);
  // A later action with the same id takes the place of the earlier one here, but the earlier
  // object is not deleted by that.
  commands_[id] = action;
  return action;
}

void COrvix2889_TestDlg::CreateMenus() {
  // Menu 129 of the current language replaces the one shown. A language
  // command may be running from the old menu, so the old objects go only
  // once control is back in the event loop.
  QMenuBar* bar = menuBar();
  // The menus are collected before clear(), because afterwards the bar no longer lists them.
  QList<QMenu*> oldMenus;
  for (QAction* action : bar->actions())
    if (QMenu* menu = action->menu()) oldMenus << menu;
  bar->clear();
  for (QMenu* menu : oldMenus) menu->deleteLater();
  for (const MenuTextEntry& entry : MainMenuEnglishTexts()) {
    bool isCommand = false;
    // The table mixes menu titles with command numbers. "File" does not convert and is skipped;
    // "32772" converts and names a command to be replaced.
    const int id = QString::fromLatin1(entry.key).toInt(&isCommand);
    if (!isCommand) continue;
    if (QAction* old = CommandAction(id)) {
      // The entry leaves the map at once, although the object lives until the event loop runs, so
      // CommandAction cannot return an action about to be deleted. Actions whose ids are not in
      // the table stay registered.
      commands_.erase(id);
      old->deleteLater();
    }
  }

  const LanguageResources* languages = m_languages.get();
  auto text = [languages](const char* key) { return MainMenuText(languages, key); };
  QMenu* file = bar->addMenu(text("File"));
  AddCommand(file, kCmdLoadDefault, text("32772"), &COrvix2889_TestDlg::OnLoadDefaultConfiguration);
  AddCommand(file, kCmdLoadSaved, text("32773"), &COrvix2889_TestDlg::OnLoadSavedConfiguration);
  AddCommand(file, kCmdSaveConfig, text("32774"), &COrvix2889_TestDlg::OnSaveConfiguration);
  file->addSeparator();
  AddCommand(file, kCmdSetReportPath, text("32794"), &COrvix2889_TestDlg::OnSetReportPath);
  AddCommand(file, kCmdReportFolder, text("32797"), &COrvix2889_TestDlg::OnReportFolder);
  AddCommand(file, kCmdLatestReport, text("32796"), &COrvix2889_TestDlg::OnLatestReport);
  file->addSeparator();
  AddCommand(file, kCmdExit, text("32775"), &COrvix2889_TestDlg::OnExit);

  QMenu* view = bar->addMenu(text("View"));
  AddCommand(view, kCmdModuleInformation, text("32795"), &COrvix2889_TestDlg::OnModuleInformation);
  AddCommand(view, kCmdDutInformation, text("32798"), &COrvix2889_TestDlg::OnDutInformation);

  QMenu* languagesMenu = bar->addMenu(text("Languages"));
  // The three language items can be ticked; which one carries the tick is decided in
  // OnInitMenuPopup each time the menu opens.
  for (auto [id, key, handler] :
       {std::tuple{kCmdEnglish, "32778", &COrvix2889_TestDlg::OnLanguageEnglish},
        std::tuple{kCmdChinese, "32779", &COrvix2889_TestDlg::OnLanguageChinese},
        std::tuple{kCmdJapanese, "32800", &COrvix2889_TestDlg::OnLanguageJapanese}})
    AddCommand(languagesMenu, id, text(key), handler)->setCheckable(true);

  QMenu* help = bar->addMenu(text("Help"));
  AddCommand(help, kCmdAbout, text("32780"), &COrvix2889_TestDlg::OnAbout);
  AddCommand(help, kCmdSystemRequirements, text("32799"), &COrvix2889_TestDlg::OnSystemRequirements);
  AddCommand(help, kCmdWeb, text("32781"), &COrvix2889_TestDlg::OnQuelvarWeb);

  for (QMenu* popup : {file, view, languagesMenu, help}) {
    // The menus are new objects after each call, so they are connected anew. The old connections
    // end with the old menus.
    connect(popup, &QMenu::aboutToShow, this, [this, popup] { OnInitMenuPopup(popup); });
  }
}

// Brings the items up to date just before their menu appears, so code that changes the state need
// not touch the menu. An item's look is only as fresh as the last opening.
void COrvix2889_TestDlg::OnInitMenuPopup(QMenu* popup) {
  const AppState& state = appState();
  for (QAction* action : popup->actions()) {
    // A separator has no data and gives 0 here.
    switch (action->data().toInt()) {
      case kCmdLoadDefault:
      case kCmdLoadSaved:
      case kCmdSaveConfig:
        action->setEnabled(!state.runActive);
        break;
      case kCmdEnglish: action->setChecked(state.uiLanguage == 0); break;
      case kCmdChinese: action->setChecked(state.uiLanguage == 1); break;
      case kCmdJapanese: action->setChecked(state.uiLanguage == 2); break;
      case kCmdLatestReport: action->setEnabled(!state.lastReportFile.isEmpty()); break;
      // Replaces the text given in CreateMenus with string 3006, which also names the System item
      // of the tree and the title of the page this command opens.
      case kCmdModuleInformation: action->setText(Str(3006)); break;
      default: break;
    }
  }
}

// ---------------------------------------------------------------------------
// Tool bar

QString COrvix2889_TestDlg::ToolTipText(int id) {
  // Id 0 and ids without a string give an empty tip.
  if (id == 0 || !HasStr(id)) return {};
  const QString text = Str(id);
  const CommandText split = SplitCommandText(text);
  // A text without a line break serves as the tip as a whole if the split finds none. A text with
  // a line break but no tip part stays without a tip.
  return split.toolTip.isEmpty() && !text.contains(QLatin1Char('\n')) ? text.trimmed() : split.toolTip;
}

// Cuts one picture out of a horizontal strip. The result is a null pixmap if the strip cannot be
// loaded or is too short for the index.
QPixmap COrvix2889_TestDlg::ToolBarImage(int bitmapId, int index) const {
  QImage strip = CPictureCtrlT::LoadBitmap(bitmapId);
  // The disconnected pictures are the connected ones in grey.
  const bool greyed = strip.isNull() && bitmapId == kDisconnectedToolBarBitmap;
  if (greyed) strip = CPictureCtrlT::LoadBitmap(kConnectedToolBarBitmap);
  // Index 2 covers the columns 32 to 47. A strip 96 pixels wide therefore serves the indexes 0 to
  // 5, and 6 fails the check below.
  const QRect cell(index * kToolBarImageSize, 0, kToolBarImageSize, kToolBarImageSize);
  if (strip.isNull() || !strip.rect().contains(cell)) return {};
  // The loop below reads each pixel as a QRgb with plain alpha, which is the layout of
  // Format_ARGB32.
  QImage image = WithTransparentColour(strip.copy(cell)).convertToFormat(QImage::Format_ARGB32);
  if (greyed) {
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        // Halfway between the grey value and white: black becomes 127, a grey of 101 becomes 178
        // and white stays 255. The alpha is kept, so transparent parts remain transparent.
        const int grey = (qGray(line[x]) + 255) / 2;
        line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
      }
    }
  }
  return QPixmap::fromImage(image);
}

void COrvix2889_TestDlg::SetToolBarImages(int bitmapId) {
  // Remembered so that CreateToolBar uses the same strip for its first icons.
  toolBarBitmapId_ = bitmapId;
  // The position in this list is the picture's place in the strip, so the order must agree with
  // that of the buttons in CreateToolBar. kCmdSaveReport stands at 3 and takes the columns 48 to
  // 63.
  static constexpr int kImageOrder[] = {kCmdReconnect, kCmdLoadConfigButton, kCmdSaveConfigButton, kCmdSaveReport,
                                        kCmdPortConfig, kCmdConfigSetting,   kCmdReport};
  for (int i = 0; i < int(std::size(kImageOrder)); ++i)
    if (QAction* action = CommandAction(kImageOrder[i])) action->setIcon(QIcon(ToolBarImage(bitmapId, i)));
  if (m_toolBar) m_toolBar->update();
  update();
}

bool COrvix2889_TestDlg::CreateToolBar() {
  m_toolBar = new QToolBar(client_);
  m_toolBar->setObjectName(QStringLiteral("134"));
  m_toolBar->setMovable(false);
  m_toolBar->setFloatable(false);
  m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  m_toolBar->setIconSize(QSize(kToolBarImageSize, kToolBarImageSize));
  // Icon and label fit the bar's 36 pixels.
  QFont barFont = m_toolBar->font();
  barFont.setPixelSize(10);
  m_toolBar->setFont(barFont);
  m_toolBar->setStyleSheet(QStringLiteral("QToolBar { spacing: 1px; padding: 0px; border: none; }"
                                          "QToolButton { padding: 0px 1px; margin: 0px; }"));
  // Button texts by string id; the language switch sets them again.
  struct Button {
    // Also the number of the string that supplies the tool tip; the label comes from textId.
    int id;
    // 0 marks a separator, for which id and handler are not used.
    int textId;
    void (COrvix2889_TestDlg::*handler)();
  };
  const Button buttons[] = {
      {kCmdReconnect, 3000, &COrvix2889_TestDlg::OnReconnect},
      {0, 0, nullptr},
      {kCmdLoadConfigButton, 3087, &COrvix2889_TestDlg::OnLoadSavedConfiguration},
      {kCmdSaveConfigButton, 3002, &COrvix2889_TestDlg::OnSaveConfiguration},
      {kCmdSaveReport, 3136, &COrvix2889_TestDlg::OnSaveReport},
      {0, 0, nullptr},
      {kCmdPortConfig, 3003, &COrvix2889_TestDlg::OnPortConfigButton},
      {kCmdConfigSetting, 3004, &COrvix2889_TestDlg::OnConfigSettingButton},
      {0, 0, nullptr},
      {kCmdReport, 3005, &COrvix2889_TestDlg::OnReportButton},
  };
  // Counts buttons only, since a separator has no picture: the Load button is the third row but
  // takes picture 1.
  int image = 0;
  for (const Button& b : buttons) {
    if (!b.textId) {
      m_toolBar->addSeparator();
      continue;
    }
    QAction* action = AddCommand(nullptr, b.id, Str(b.textId), b.handler);
    action->setIcon(QIcon(ToolBarImage(toolBarBitmapId_, image++)));
    action->setToolTip(ToolTipText(b.id));
    m_toolBar->addAction(action);
  }
  // Reconnect starts out disabled.
  CommandAction(kCmdReconnect)->setEnabled(false);
  // The configuration buttons follow the File menu's rule during a run; they
  // stay disabled while the tester is lost.
  connect(&m_foreword, &CForeword::runIndicatorChanged, this, [this](bool active) {
    // testerLost_ is read when the signal arrives, so a change of that flag alone does not update
    // the buttons through this handler.
    const bool usable = !active && !testerLost_;
    CommandAction(kCmdLoadConfigButton)->setEnabled(usable);
    CommandAction(kCmdSaveConfigButton)->setEnabled(usable);
  });
  // The width follows the growth of the layout: with layoutGrowX at 100 the bar is 892 pixels
  // wide. The height is fixed.
  m_toolBar->setGeometry(0, 0, appState().layoutGrowX + 792, 36);
  m_toolBar->show();
  // A widget created later lies above its siblings, so m_foreword is brought back to the top.
  m_foreword.raise();
  return true;
}

void COrvix2889_TestDlg::OnPortConfigButton() {
  m_currentView = kPortConfigView;
  // The selection handler does the main work: it sets m_currentView, hides the report and shows
  // the port buttons, even if this item was already current.
  SelectNavItem(kNavPortConfig);
  ShowPages({&m_mainView, &m_system, &m_testConfig, &m_options, &m_frameSetup}, false);
  OnPaint();
}

void COrvix2889_TestDlg::OnConfigSettingButton() {
  m_currentView = kTestConfigView;
  SelectNavItem(kNavTestConfig);
  ShowPages({&m_mainView, &m_system, &m_portConfig, &m_options, &m_frameSetup, &m_testConfig.m_page2,
             &m_testConfig.m_page5, &m_testConfig.m_page6, &m_testConfig.m_page7},
            false);
  // Comes after the hiding of the single test pages above, so that the first tab is the one left
  // open.
  m_testConfig.SelectTab(0);
  OnPaint();
}

// Goes through the tree, so that selection, stored page number and visible page stay in step.
void COrvix2889_TestDlg::OnReportButton() { SelectNavItem(kNavReport); }

void COrvix2889_TestDlg::OnModuleInformation() { SelectNavItem(kNavSystem); }

// ---------------------------------------------------------------------------
// Commands of the File, View and Help menus

void COrvix2889_TestDlg::OnSetReportPath() {
  // Centred anew at every opening. show() returns at once, so the dialog does not hold up the main
  // window's event loop.
  CentreOnScreen(&m_autoSavePath);
  m_autoSavePath.show();
}

void COrvix2889_TestDlg::OnReportFolder() {
  // The folder exists once it is shown, even before the first report.
  const QString folder = appState().reportFolder;
  QString error;
  // If the folder cannot be made, the user sees the reason and nothing is opened.
  if (!CAutoSavePath::EnsureFolder(folder, &error)) {
    ShowMessage(this, error, appState().titleText, MessageKind::Error);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void COrvix2889_TestDlg::OnLatestReport() {
  const QString file = appState().lastReportFile;
  // With no report file named, the command does nothing, which matches the disabled menu item.
  if (!file.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void COrvix2889_TestDlg::OnDutInformation() {
  CentreOnScreen(&m_dutInfo);
  m_dutInfo.show();
}

void COrvix2889_TestDlg::OnSystemRequirements() {
  // Sized and centred before it is shown, so it does not jump on screen.
  CentreOnScreen(&m_systemRequirement);
  m_systemRequirement.show();
}

void COrvix2889_TestDlg::OnQuelvarWeb() {
  // Only a web address is opened, never a program or a file.
  const QUrl site(ReadMakerWebSite());
  // QUrl stores the scheme in lower case, so an address written with HTTPS passes this comparison
  // too.
  if (site.isValid() && (site.scheme() == QLatin1String("https") || site.scheme() == QLatin1String("http")))
    QDesktopServices::openUrl(site);
}

void COrvix2889_TestDlg::OnAbout() { CreateAboutDialog(3, QStringLiteral("v1.0b016"), false, this); }

