/*
 * Lays out, at fixed pixel positions, the program's start view, its two device information grids
 * and the dialogs for requirements, the report folder and a tester that was not found. Shared
 * helpers make the labels, buttons and grids and choose the largest font at which a text fits, so
 * a grid's column widths have to be set before its texts are fitted. The report folder and the
 * answer to the startup prompt are left in the shared AppState, not returned to a caller. Each
 * window is built hidden, and closing a dialog through its buttons hides it, so the same object
 * can be shown again.
 */
#include "info_views.h"

#include <QShowEvent>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>

#include <algorithm>
#include <array>

#include "app_state.h"
#include "file_dialog.h"
#include "message_box.h"
#include "string_table.h"
#include "translation.h"
#include "text_fitting.h"

namespace {

// Template fonts are 8-point "Arial", the about dialog's labels 9-point; the
// windows are laid out in pixels, so the fonts are set in pixels as well.
constexpr int kDialogFontPixelSize = 11;
// At 96 dots per inch, 8 points are 10.67 pixels, rounded to 11 for the dialogs, and 9 points are
// exactly 12 for these labels.
constexpr int kAboutLabelPixelSize = 12;
// Grid texts shrink down to this size rather than be clipped when the
// substituted font (or a language) is wider than Arial.
constexpr int kSmallestGridPixelSize = 9;

// The grid kit's defaults where a grid does not set its own sizes.
constexpr int kKitRowHeight = 20;
constexpr int kKitColumnWidth = 75;

QLabel* MakeLabel(QWidget* parent, int id, const QString& text, const QRect& geometry,
                  bool wrap = false) {
  auto* label = new QLabel(text, parent);
  WithId(label, id);
  label->setGeometry(geometry);
  label->setWordWrap(wrap);
  // Wrapped text starts at the top of its rectangle and fills it downwards; a single line is
  // centred vertically, so that it lines up with an edit field or button beside it.
  label->setAlignment(Qt::AlignLeft | (wrap ? Qt::AlignTop : Qt::AlignVCenter));
  return label;
}

QPushButton* MakeButton(QWidget* parent, int id, const QString& text, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  WithId(button, id);
  button->setGeometry(geometry);
  // In a QDialog a push button is auto-default unless told otherwise, and Enter would then press
  // one the user did not choose.
  button->setAutoDefault(false);
  return button;
}

// An invisible frame that marks where a grid goes.
QFrame* MakeFrame(QWidget* parent, int id, const QRect& geometry) {
  auto* frame = new QFrame(parent);
  WithId(frame, id);
  frame->setFrameShape(QFrame::NoFrame);
  frame->setGeometry(geometry);
  frame->lower();
  return frame;
}

// Takes the grid over the place holder's id and places it relative to the
// frame: x = left + 2, y = top + 2, width = right - `shrinkX`,
// height = bottom - `shrinkY` (right and bottom exclusive).
void PlaceGridInFrame(MyCug& grid, const QFrame& frame, int placeHolderId, int shrinkX,
                      int shrinkY) {
  // The shrink values are subtracted from the frame's right and bottom coordinates, not from its
  // width and height. Moving a frame therefore changes the grid's size too, unless its shrink
  // values move by the same amount. For CSystem, the frame (10, 10, 302, 214) ends at 312 and 224,
  // so with 15 and 15 the grid lies at (12, 12) and measures 297 by 209.
  WithId(&grid, placeHolderId);
  const QRect r = frame.geometry();
  const int right = r.x() + r.width();
  const int bottom = r.y() + r.height();
  grid.setGeometry(r.x() + 2, r.y() + 2, right - shrinkX, bottom - shrinkY);
  // A one-pixel border, so that the fixed column widths fill the grid exactly.
  grid.setFrameStyle(QFrame::Box | QFrame::Plain);
  grid.setLineWidth(1);
  // With both scroll bars off, nothing shows the user that content runs past the edge, so the rows
  // and columns have to add up to the space inside the border.
  grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid.raise();
}

// Room for text in a side-heading section and in a cell of `width` pixels.
int HeadingTextRoom(const MyCug& grid, int width) {
  // The header margin comes from the style, so the room differs between desktops. With a margin of
  // 4, a 75-pixel column leaves 75 - 8 - 2 = 65 pixels for its heading.
  const int margin = grid.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &grid);
  return width - 2 * margin - 2;
}

int CellTextRoom(const MyCug& grid, int width) {
  // Qt's item views keep a text margin of the focus frame's margin plus one on each side of a
  // cell. With a focus margin of 2, a 75-pixel column leaves 75 - 6 - 2 = 67 pixels.
  const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
  return width - 2 * margin - 2;
}

// `font` at the largest pixel size, from its own down, at which every text
// fits in `room` pixels.
QFont FittingFont(QFont font, const QStringList& texts, int room) {
  // The font has to carry a pixel size: one set in points reports -1, which skips the loop and
  // yields the floor. From 11 the loop measures 11 and then 10; 9 is returned unmeasured, so a
  // very long text can still be wider than the room. An empty list of texts counts as fitting and
  // keeps the font's own size.
  for (int px = font.pixelSize(); px > kSmallestGridPixelSize; --px) {
    font.setPixelSize(px);
    const QFontMetrics metrics(font);
    bool fits = true;
    for (const QString& text : texts) fits = fits && metrics.horizontalAdvance(text) <= room;
    if (fits) return font;
  }
  font.setPixelSize(kSmallestGridPixelSize);
  return font;
}

// Gives the grid the largest font, up to `font`, at which every heading and
// cell text fits its column.
void FitGridFont(MyCug& grid, const QFont& font) {
  // One size serves the whole grid: each column lowers the running minimum if its heading or its
  // cells need it, so the tightest column decides. Call this after the widths and texts are in
  // place, because it measures what the grid holds at that moment.
  int pixelSize = font.pixelSize();
  for (int col = 0; col < grid.GetNumberCols(); ++col) {
    const int width = grid.GetColWidth(col);
    // Row -1 addresses the heading above a column. It is measured on its own because headings and
    // cells have different margins.
    pixelSize = std::min(pixelSize, FittingFont(font, {grid.QuickGetText(col, -1)},
                                                HeadingTextRoom(grid, width))
                                        .pixelSize());
    QStringList texts;
    for (int row = 0; row < grid.GetNumberRows(); ++row) texts << grid.QuickGetText(col, row);
    pixelSize = std::min(pixelSize, FittingFont(font, texts, CellTextRoom(grid, width)).pixelSize());
  }
  QFont fitted = font;
  fitted.setPixelSize(pixelSize);
  grid.setFont(fitted);
}

// --- Information grids ------------------------------------------------------

constexpr int kInfoAlignment = kAlignLeft | kAlignVCenter;

void ApplyInfoHeadings(MyCug& grid) {
  QStringList headings;
  for (int row = 0; row < kInfoRowCount; ++row) headings << InfoGridHeading(row);
  // The size is chosen for all the headings together, so the longest one sets it and the side
  // column looks even. It starts from the full size each time, which lets the text grow again
  // after a change to a language with shorter words.
  const QFont font = FittingFont(ArialFont(kInfoFontPixelSize, true), headings,
                                 HeadingTextRoom(grid, kInfoSideHeadingWidth));
  for (int row = 0; row < kInfoRowCount; ++row) {
    grid.QuickSetText(-1, row, headings[row]);
    // Column -1 is the side heading. The text is set first, since the next call uses the header
    // item without checking that there is one.
    grid.verticalHeaderItem(row)->setFont(font);
  }
  grid.verticalHeader()->viewport()->update();
}

void SetInfoValue(MyCug& grid, int row, const QString& value) {
  // A row outside the grid is ignored, and InfoValue answers it with an empty string, so callers
  // need not check the range.
  if (row < 0 || row >= kInfoRowCount) return;
  grid.QuickSetText(0, row, value);
  // Each value gets its own size, so one long value shrinks alone and leaves its neighbours at
  // full size. Note the argument order: item takes the row first, while the Quick functions take
  // the column first.
  grid.item(row, 0)->setFont(FittingFont(ArialFont(kInfoFontPixelSize), {value},
                                         CellTextRoom(grid, grid.GetColWidth(0))));
}

QString InfoValue(const MyCug& grid, int row) {
  if (row < 0 || row >= kInfoRowCount) return {};
  return grid.QuickGetText(0, row);
}

void SetUpInfoGrid(MyCug& grid, int valueColumnWidth) {
  grid.SetNumberCols(1);
  grid.SetNumberRows(kInfoRowCount);
  grid.SetSH_Width(kInfoSideHeadingWidth);
  // The width must be known before the loop below, because SetInfoValue fits each value's font to
  // the width of column 0.
  grid.SetColWidth(0, valueColumnWidth);
  grid.SetTH_Height(0);
  grid.QuickSetText(0, -1, QString());
  for (int row = 0; row < kInfoRowCount; ++row) {
    grid.SetRowHeight(row, kInfoRowHeight);
    grid.QuickSetAlignment(-1, row, kInfoAlignment);
    grid.QuickSetAlignment(0, row, kInfoAlignment);
    grid.QuickSetReadOnly(0, row, true);
    SetInfoValue(grid, row, QString());
  }
  ApplyInfoHeadings(grid);
}

// --- Report folder ----------------------------------------------------------

QString WithTrailingSlash(const QString& folder) {
  // The check keeps the root folder as a single slash instead of turning it into two.
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool FolderIsWritable(const QString& folder) {
  const QFileInfo info(folder);
  // A path that does not exist is not a folder either, so it gives false as well.
  return info.isDir() && info.isWritable();
}

QString ChooseFolderWithDialog(QWidget* owner, const QString& start) {
  QFileDialog dialog(owner, TrText("ReportFolder", "Choose the report folder").Text(), start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // This switches to Qt's own dialog and sizes it, which has to happen before exec shows it.
  FitFileDialog(dialog);
  // Cancelling gives an empty string, which OnChange takes as no change.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

// A path as one shell word, for instructions that the user copies.
QString ShellWord(const QString& text) {
  // A path made of these characters alone is returned as it is; others, the empty one included,
  // are put in single quotes.
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_./+,:=@%-]+$"));
  if (safe.match(text).hasMatch()) return text;
  QString quoted = text;
  // Nothing can be escaped inside single quotes in a shell, so each quote in the text closes the
  // quoted part, adds an escaped quote and opens a new part: /opt/it's/app becomes
  // '/opt/it'\''s/app'.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The heading of `row` from the numbered texts of `numbered` and the marked
// texts of `marked`: the current language's or the program's English.
template <typename Numbered, typename Marked>
QString InfoHeading(int row, Numbered numbered, Marked marked) {
  // The row's make-up is written once and the two callables supply the words, so the translated
  // and the English headings cannot differ in structure. A new information row needs a case here;
  // without one its heading is empty.
  switch (row) {
    case InfoRow::Model: return numbered(3098);
    case InfoRow::Agent: return numbered(3099);
    case InfoRow::SerialNumber: return marked(TrText("InfoGrid", "S/N"));
    case InfoRow::MacAddress: return QStringLiteral("MAC");
    case InfoRow::PcbVersion: return QStringLiteral("PCB ") + numbered(3104);
    case InfoRow::HardwareVersion: return JoinWords(numbered(3100), numbered(3104));
    case InfoRow::FirmwareVersion: return JoinWords(numbered(3101), numbered(3104));
    case InfoRow::ApiVersion: return QStringLiteral("API ") + numbered(3104);
    case InfoRow::ManufactureDate: return numbered(3105);
    default: return {};
  }
}

}  // namespace

QString InfoGridHeading(int row) {
  return InfoHeading(row, Str, [](TrKey text) { return text.Text(); });
}

QString EnglishInfoGridHeading(int row) {
  // Takes the untranslated source text of the key, read as Latin-1, so the result does not depend
  // on the language in use.
  return InfoHeading(row, EnglishStr, [](TrKey text) { return QString::fromLatin1(text.source); });
}

QFont ArialFont(int pixelSize, bool bold) {
  QFont font;
  // Liberation Sans and Arimo have Arial's metrics where Arial is missing.
  QStringList families = {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};
  // Then the faces the program's font draws other scripts with (the
  // language's script face), so that a Chinese or Japanese text is measured
  // and drawn with the face made for it, not whatever face Qt falls back on.
  for (const QString& family : QApplication::font().families())
    if (!families.contains(family)) families << family;
  // The families are those of the application font at the time of the call, so a font made earlier
  // keeps its old list if the program's font changes afterwards.
  font.setFamilies(families);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// ---------------------------------------------------------------------------
// CMainView

CMainView::CMainView(QWidget* parent)
    : QWidget(parent),
      m_logo(this),
      titleBanner_(new CPictureCtrlT(this)),
      chassisBanner_(new CPictureCtrlT(this)),
      rfcText_(new BetweenWordsLabel(this)) {
  WithId(this, kTemplateId);
  setFont(ArialFont(kDialogFontPixelSize));
  // Without this Qt would not fill a child widget with its palette's Window colour, and the grey
  // set below would not show.
  setAutoFillBackground(true);
  QPalette grey = palette();
  grey.setColor(QPalette::Window, QColor(kBackground));
  setPalette(grey);

  // The logo is a member while the banners are heap objects owned by Qt. A member is destroyed
  // before the QWidget base and takes itself off the list of children, so Qt does not delete it a
  // second time.
  WithId(&m_logo, kLogoId);
  m_logo.SetBitmapId(kLogoBitmap);
  WithId(titleBanner_, kTitleBannerId);
  titleBanner_->SetBitmapId(kTitleBannerBitmap);
  WithId(chassisBanner_, kChassisBannerId);
  chassisBanner_->SetBitmapId(kChassisBannerBitmap);
  // Both banners have the same rectangle in PlaceControls, so the view starts with just the title
  // banner visible.
  chassisBanner_->hide();

  WithId(rfcText_, kRfcTextId);
  SetTrText(rfcText_, TrText("StartView",
                             "Benchmarking methodology for network interconnect devices from RFC-2889 and RFC-2285"));
  rfcText_->setWordWrap(true);
  rfcText_->setAlignment(Qt::AlignCenter);
  rfcText_->setAttribute(Qt::WA_TranslucentBackground);

  resize(561, 448);  // the start view's size before the main window grows
  PlaceControls(0, 0);
  hide();
}

void CMainView::PlaceControls(int growX, int growY) {
  // The arguments are how much the view has grown beyond 561 by 448. The banners and the text move
  // by half of that to stay centred, the logo by all of it to stay in the bottom right corner.
  // With a growth of 100 by 40 the banners go to (110, 197) and the logo to (510, 451).
  titleBanner_->setGeometry(growX / 2 + 60, growY / 2 + 177, 454, 54);
  chassisBanner_->setGeometry(growX / 2 + 60, growY / 2 + 177, 454, 54);
  rfcText_->setGeometry(growX / 2 + 65, growY / 2 + 240, 444, 28);
  m_logo.setGeometry(growX + 410, growY + 411, 146, 31);
}

// ---------------------------------------------------------------------------
// CSystem

CSystem::CSystem(QWidget* parent) : QWidget(parent), m_grid(this) {
  WithId(this, kTemplateId);
  setFont(ArialFont(kDialogFontPixelSize));
  resize(563, 415);  // the view's size before the main window grows
  const QFrame* frame = MakeFrame(this, kFrameId, QRect(10, 10, 302, 214));
  PlaceGridInFrame(m_grid, *frame, kGridId, 15, 15);
  SetUpInfoGrid(m_grid, kValueColumnWidth);
  hide();
}

void CSystem::RelabelHeadings() { ApplyInfoHeadings(m_grid); }
void CSystem::SetValue(int row, const QString& value) { SetInfoValue(m_grid, row, value); }
QString CSystem::Value(int row) const { return InfoValue(m_grid, row); }

// ---------------------------------------------------------------------------
// CAbout

CAbout::CAbout(QWidget* parent)
    : QDialog(parent), m_grid(this), icon_(nullptr), versionLabel_(nullptr) {
  WithId(this, kTemplateId);
  SetStrWindowTitle(this, 3111);
  setFont(ArialFont(kDialogFontPixelSize));
  setFixedSize(347, 470);

  // The version group holds its labels, so that moving the group moves them.
  auto* versionGroup = new QGroupBox(this);
  WithId(versionGroup, kVersionGroupId);
  versionGroup->setGeometry(15, 4, 311, 80);

  icon_ = new QLabel(versionGroup);
  WithId(icon_, kIconId);
  icon_->setGeometry(12, 16, 32, 32);

  const QFont labelFont = ArialFont(kAboutLabelPixelSize);
  versionLabel_ = MakeLabel(versionGroup, kVersionLabelId,
                            QStringLiteral("Orvix-2889\tv1.0b016"), QRect(54, 10, 250, 18));
  QLabel* notice1 = MakeLabel(versionGroup, kNoticeLine1Id, QString(), QRect(54, 28, 250, 32), true);
  SetTrText(notice1, TrText("About", "Copyright (C) Quelvar Corporation. All rights reserved."));
  QLabel* notice2 = MakeLabel(versionGroup, kNoticeLine2Id, QString(), QRect(54, 60, 250, 17));
  SetTrText(notice2, TrText("About", "Unauthorised copying is prohibited."));
  for (QLabel* label : {versionLabel_, notice1, notice2}) label->setFont(labelFont);

  auto* systemGroup = new QGroupBox(this);
  SetStrTitle(systemGroup, 3006);
  WithId(systemGroup, kSystemGroupId);
  systemGroup->setGeometry(15, 87, 311, 336);
  // The group is a sibling of the grid, not its parent, so it has to lie beneath the grid, and
  // both are placed in the dialog's coordinates.
  systemGroup->lower();

  const QFrame* frame = MakeFrame(this, kFrameId, QRect(29, 108, 285, 303));
  // The frame ends at 314 and 411, so the grid lies at (31, 110) and measures 282 by 256.
  PlaceGridInFrame(m_grid, *frame, kGridId, 32, 155);
  SetUpInfoGrid(m_grid, kValueColumnWidth);
  hide();
}

void CAbout::RelabelHeadings() { ApplyInfoHeadings(m_grid); }
void CAbout::SetValue(int row, const QString& value) { SetInfoValue(m_grid, row, value); }
QString CAbout::Value(int row) const { return InfoValue(m_grid, row); }
void CAbout::SetVersionText(const QString& text) { versionLabel_->setText(text); }
QString CAbout::VersionText() const { return versionLabel_->text(); }

void CAbout::showEvent(QShowEvent* event) {
  // The program's icon is set on the application after the dialog is built.
  icon_->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  QDialog::showEvent(event);
}

// ---------------------------------------------------------------------------
// CSystemRequirement

namespace {

// The fields stand in the order of the headings below. The table fills them by position, and the
// constructor copies them to the columns in the same order, so a new column has to be added in all
// these places.
struct RequirementRow {
  const char* model;
  const char* fpga;
  const char* firmware;
  const char* apVersion;
  const char* apiVersion;
};

constexpr std::array<TrKey, 5> kRequirementHeadings = {
    TrText("SystemRequirements", "Model"), TrText("SystemRequirements", "FPGA"),
    TrText("SystemRequirements", "Firmware"), TrText("SystemRequirements", "AP Version"),
    TrText("SystemRequirements", "API Version")};
constexpr std::array<RequirementRow, 3> kRequirementRows = {{
    {"ZyTarn-801", "v1.1b034", "v0.9b013", "v1.0b016", "v1.0b006"},
    {"ZyTarn-301", "v2.0b003", "v0.9b010", "v1.0b016", "v1.0b006"},
    {"ZyTarn-101", "v2.0b002", "v0.9b012", "v1.0b016", "v1.0b006"},
}};

// %1: the command that grants the capture rights, as the install help
// gives it.
constexpr TrKey kPlatformRequirements = TrText("SystemRequirements",
    "Operating system: Debian 12 or newer, 64-bit (amd64)\n"
    "Libraries: Qt 6, libpcap (package libpcap0.8)\n"
    "Capture rights: cap_net_raw (no root needed):\n"
    "    %1\n"
    "Processor: x86-64, 2 GHz or faster\n"
    "Memory: 2 GB or more\n"
    "Disk space: 200 MB free for the program and reports\n"
    "Network: one Ethernet port for the tester\n"
    "Display: 1024 x 768 or larger\n"
    "Desktop: an X11 or Wayland session\n"
    "\n"
    "Instrument requirements:");

}  // namespace

CSystemRequirement::CSystemRequirement(QWidget* parent) : QDialog(parent), m_grid(this) {
  WithId(this, kTemplateId);
  SetTrWindowTitle(this, TrText("SystemRequirements", "System Requirements"));
  setFont(ArialFont(kDialogFontPixelSize));
  // A line more than the platform's list had: the capture rights' command.
  constexpr int kCommandLine = 17;
  setFixedSize(460, 318 + kCommandLine);

  QLabel* requirements = MakeLabel(this, kTextId, QString(), QRect(12, 10, 436, 186 + kCommandLine), true);
  // The command depends on the program's path and not on the language, so it is built once and
  // captured; a language change only puts it into the newly translated text.
  const QString command = CDisDetect_Msg::CaptureRightsCommand(QCoreApplication::applicationFilePath());
  OnLanguageChange(requirements, [requirements, command] {
    requirements->setText(kPlatformRequirements.Text().arg(command));
  });
  QLabel* chassisVersion =
      MakeLabel(this, kChassisVersionId, QString(), QRect(12, 198 + kCommandLine, 360, 18));
  chassisVersion->hide();
  QPushButton* ok = MakeButton(this, kOkId, QString(), QRect(378, 279 + kCommandLine, 70, 26));
  SetStrText(ok, 3128);
  connect(ok, &QPushButton::clicked, this, &CSystemRequirement::OnOK);

  const QFrame* frame = MakeFrame(this, kFrameId, QRect(12, 221 + kCommandLine, 366, 86));
  // The frame ends at 378 and 324, which gives a grid of 378 - 26 = 352 by 324 - 242 = 82. That is
  // exactly the columns, 67 + 58 + 3 x 75 = 350, and the heading with three rows, 4 x 20 = 80,
  // each plus 2 for the border. The extra line is added to the shrink value as well because the
  // frame's bottom edge moved down by it.
  PlaceGridInFrame(m_grid, *frame, kGridId, 26, 225 + kCommandLine);

  m_grid.SetNumberCols(int(kRequirementHeadings.size()));
  m_grid.SetNumberRows(long(kRequirementRows.size()));
  m_grid.SetSH_Width(0);
  m_grid.SetTH_Height(kKitRowHeight);
  m_grid.SetDefRowHeight(kKitRowHeight);
  // All columns get the default width first; the two lines after it narrow the first two, so they
  // have to come later.
  for (int col = 0; col < m_grid.GetNumberCols(); ++col) m_grid.SetColWidth(col, kKitColumnWidth);
  m_grid.SetColWidth(0, 67);
  m_grid.SetColWidth(1, 58);

  const QColor headingColour(kHeadingColour);
  for (int col = 0; col < int(kRequirementHeadings.size()); ++col) m_grid.QuickSetBackColor(col, -1, headingColour);
  OnLanguageChange(&m_grid, [this] {
    for (int col = 0; col < int(kRequirementHeadings.size()); ++col)
      m_grid.QuickSetText(col, -1, kRequirementHeadings[size_t(col)].Text());
    // Headings differ in width from language to language, so the font is fitted again from full
    // size and not from the size the last language needed.
    FitGridFont(m_grid, ArialFont(kDialogFontPixelSize));
  });
  const QColor modelColour(kModelColour);
  for (int row = 0; row < int(kRequirementRows.size()); ++row) {
    const RequirementRow& r = kRequirementRows[row];
    const std::array<const char*, 5> texts = {r.model, r.fpga, r.firmware, r.apVersion,
                                              r.apiVersion};
    for (int col = 0; col < int(texts.size()); ++col) {
      m_grid.QuickSetText(col, row, QString::fromLatin1(texts[col]));
      m_grid.QuickSetReadOnly(col, row, true);
    }
    m_grid.QuickSetBackColor(0, row, modelColour);
  }
  // The callback above was registered before the cells had texts, so the font is fitted once more
  // now that they count too.
  FitGridFont(m_grid, ArialFont(kDialogFontPixelSize));
  hide();
}

void CSystemRequirement::OnOK() { hide(); }

// ---------------------------------------------------------------------------
// CAutoSavePath

CAutoSavePath::CAutoSavePath(QWidget* parent) : QDialog(parent), m_pathEdit(this) {
  WithId(this, kTemplateId);
  setWindowTitle(QStringLiteral("Set Report Save Path to... "));
  setFont(ArialFont(kDialogFontPixelSize));
  setFixedSize(551, 109);

  MakeLabel(this, kPromptTextId, QStringLiteral("Please choose the file path for Report Auto Save."),
            QRect(12, 8, 527, 20));
  MakeLabel(this, kPathLabelId, QStringLiteral("File Path:"), QRect(12, 38, 62, 24));
  WithId(&m_pathEdit, kPathEditId);
  m_pathEdit.setGeometry(78, 38, 380, 24);
  m_pathEdit.setReadOnly(true);

  QPushButton* change = MakeButton(this, kChangeId, QStringLiteral("Change"), QRect(466, 37, 73, 26));
  QPushButton* apply = MakeButton(this, kApplyId, QStringLiteral("Apply"), QRect(385, 74, 73, 26));
  QPushButton* cancel = MakeButton(this, kCancelId, QStringLiteral("Cancel"), QRect(466, 74, 73, 26));
  connect(change, &QPushButton::clicked, this, &CAutoSavePath::OnChange);
  connect(apply, &QPushButton::clicked, this, &CAutoSavePath::OnApply);
  connect(cancel, &QPushButton::clicked, this, &CAutoSavePath::OnCancel);

  AppState& state = appState();
  // Building the dialog sets the program-wide report folder, even if the dialog is never shown.
  // The folder itself is not created here; EnsureFolder does that on Apply.
  state.reportFolder = DefaultReportFolder();
  m_pathEdit.setText(state.reportFolder);
  hide();
}

// A chooser set here takes the place of the folder dialog in OnChange; an empty one brings the
// dialog back.
void CAutoSavePath::SetFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

QString CAutoSavePath::DefaultReportFolder() {
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The home folder stands in where the system names no documents folder.
  if (documents.isEmpty()) documents = QDir::homePath();
  return DefaultReportFolderFor(QCoreApplication::applicationDirPath(), documents);
}

QString CAutoSavePath::DefaultReportFolderFor(const QString& programFolder,
                                              const QString& documentsFolder) {
  // A program folder the user can write to keeps the reports beside the program: /opt/tool gives
  // /opt/tool/Report/. One that is read-only, as after a system-wide installation, sends them to a
  // subfolder of the documents folder.
  if (!programFolder.isEmpty() && FolderIsWritable(programFolder))
    return NormaliseChosenFolder(programFolder + QStringLiteral("/Report"));
  return NormaliseChosenFolder(documentsFolder + QStringLiteral("/Orvix-2889/Report"));
}

QString CAutoSavePath::NormaliseChosenFolder(const QString& chosen) {
  // Blank input stays empty instead of becoming the current folder, so callers can tell that
  // nothing was chosen.
  if (chosen.trimmed().isEmpty()) return {};
  // A relative path is resolved against the current folder, and dots and doubled slashes are
  // removed: /data/x/../Report becomes /data/Report/ with the slash added below.
  const QString absolute =
      QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(chosen)).absoluteFilePath());
  return WithTrailingSlash(absolute);
}

// This does not only check: a missing folder is created with all its parents and remains
// afterwards. The error pointer may be null; otherwise it holds the reason after a failure and is
// emptied on success.
bool CAutoSavePath::EnsureFolder(const QString& folder, QString* error) {
  auto fail = [error](const QString& reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  if (folder.trimmed().isEmpty()) return fail(QStringLiteral("No report folder is set."));
  const QFileInfo info(folder);
  // Tested before mkpath, so that a file in the way gets its own message instead of the general
  // one about creating the folder.
  if (info.exists() && !info.isDir())
    return fail(QStringLiteral("The report folder \"%1\" is a file, not a folder.").arg(folder));
  if (!info.exists() && !QDir().mkpath(folder))
    return fail(QStringLiteral("The report folder \"%1\" cannot be created.").arg(folder));
  // The path is looked up afresh, because QFileInfo caches its answers and the object above may
  // still describe the folder as missing.
  if (!FolderIsWritable(folder))
    return fail(QStringLiteral("The report folder \"%1\" is not writable.").arg(folder));
  if (error != nullptr) error->clear();
  return true;
}

void CAutoSavePath::OnChange() {
  const QString chosen = chooser_ ? chooser_(this) : ChooseFolderWithDialog(this, ChooserStartFolder());
  const QString folder = NormaliseChosenFolder(chosen);
  if (folder.isEmpty()) return;  // the browser was cancelled
  // Only the choice is recorded here; the folder in force, reportFolder, changes when OnApply has
  // accepted it.
  appState().reportFolderChoice = folder;
  m_pathEdit.setText(folder);
}

QString CAutoSavePath::ChooserStartFolder() const {
  const QString shown = m_pathEdit.text().trimmed().isEmpty() ? appState().reportFolder : m_pathEdit.text();
  // A report folder is made with the first report: until then the browser
  // opens at the nearest folder that exists on its path.
  QDir folder(QDir::cleanPath(QFileInfo(shown).absoluteFilePath()));
  while (!folder.exists() && !folder.isRoot()) {
    // cdUp fails and stays put when the parent does not exist either, so the last part is then cut
    // off as text; otherwise the loop would not end. For /data/a/b where only /data exists, the
    // cut gives /data/a, and cdUp then reaches /data.
    if (!folder.cdUp()) folder.setPath(QFileInfo(folder.path()).path());
  }
  return folder.absolutePath();
}

void CAutoSavePath::OnApply() {
  AppState& state = appState();
  // Apply without an earlier Change confirms the folder already in force, which also creates it if
  // it is missing.
  if (state.reportFolderChoice.isEmpty()) state.reportFolderChoice = state.reportFolder;
  // A folder the reports cannot be written to is refused at once, not when
  // a run has ended and its report is lost.
  QString error;
  if (!EnsureFolder(state.reportFolderChoice, &error)) {
    ShowMessage(this, error, state.titleText, MessageKind::Error);
    // On a refusal the dialog stays open and reportFolder keeps its value, so the user can choose
    // another folder.
    return;
  }
  state.reportFolder = state.reportFolderChoice;
  hide();
  ShowStringMessage(this, kAppliedMessage, MessageKind::Information);
}

void CAutoSavePath::OnCancel() {
  m_pathEdit.setText(appState().reportFolder);
  hide();
}

// QDialog turns Escape into reject, so Escape takes the same path as the Cancel button.
void CAutoSavePath::reject() { OnCancel(); }

void CAutoSavePath::closeEvent(QCloseEvent* event) {
  OnCancel();
  event->accept();
}

// ---------------------------------------------------------------------------
// CDisDetect_Msg

CDisDetect_Msg::CDisDetect_Msg(QWidget* parent) : QDialog(parent) {
  WithId(this, kTemplateId);
  // The main window gives the prompt the program's title before it shows it.
  setWindowTitle(QStringLiteral("Message"));
  setFont(ArialFont(kDialogFontPixelSize));
  setFixedSize(602, 156);
  // The prompt does not block the program; its result is read from AppState, not from a dialog
  // return code.
  setModal(false);

  QLabel* question = MakeLabel(this, kQuestionId, QString(), QRect(14, 10, 574, 34), true);
  SetTrText(question, TrText("NotDetected",
                             "Orvix-2889 cannot detect your ZyTarn-100/300/801 series!\n"
                             "Would you like to run Orvix-2889 under Demo mode (for Demo purpose "
                             "only) instead?"));
  QLabel* hint = MakeLabel(this, kHintId, QString(), QRect(14, 50, 574, 60), true);
  SetTrText(hint, TrText("NotDetected",
                         "If your system cannot detect the ZyTarn device even though it is "
                         "properly connected to the system, libpcap or the capture rights may "
                         "be missing: please press the \"Install libpcap...\" button and restart "
                         "this application after the installation is complete."));

  QPushButton* help = MakeButton(this, kInstallHelpId, QString(), QRect(14, 120, 140, 26));
  SetTrText(help, TrText("NotDetected", "Install libpcap..."));
  QPushButton* yes = MakeButton(this, kYesId, QString(), QRect(420, 120, 80, 26));
  SetTrText(yes, TrText("NotDetected", "&Yes"));
  QPushButton* no = MakeButton(this, kNoId, QString(), QRect(508, 120, 80, 26));
  SetTrText(no, TrText("NotDetected", "&No"));
  connect(yes, &QPushButton::clicked, this, &CDisDetect_Msg::OnYes);
  connect(no, &QPushButton::clicked, this, &CDisDetect_Msg::OnNo);
  connect(help, &QPushButton::clicked, this, &CDisDetect_Msg::OnInstallHelp);
  // A focused button would take Enter or Escape before the dialog sees it.
  for (QPushButton* button : {help, yes, no}) button->installEventFilter(this);
  hide();
}

void CDisDetect_Msg::Answer(bool exitChosen) {
  AppState& state = appState();
  // The choice is stored before the answered flag, so whoever finds the flag set also finds the
  // choice that belongs to it.
  state.startupExitChosen = exitChosen;
  state.startupAnswered = true;
  hide();
}

// Yes goes on in demo mode, so exit is not chosen; No ends the program.
void CDisDetect_Msg::OnYes() { Answer(false); }
void CDisDetect_Msg::OnNo() { Answer(true); }

void CDisDetect_Msg::OnInstallHelp() {
  // Asking for the help counts as choosing to exit, since the instructions end with starting the
  // program again. The answer is recorded and the prompt hidden before the message opens.
  Answer(true);
  ShowMessage(this, InstallHelpText(QCoreApplication::applicationFilePath()),
              appState().titleText, MessageKind::Information);
}

QString CDisDetect_Msg::CaptureRightsCommand(const QString& programPath) {
  // The path is quoted for the shell, so a program in /opt/my tools/app still gives one argument.
  // The requirements dialog shows this same command.
  return QStringLiteral("sudo setcap cap_net_raw+ep ") + ShellWord(programPath);
}

QString CDisDetect_Msg::InstallHelpText(const QString& programPath) {
  return TrText("NotDetected",
                "Orvix-2889 reaches the tester through libpcap and needs the rights to capture "
                "and send raw Ethernet frames.\n\n"
                "1. Install libpcap:\n"
                "    sudo apt install libpcap0.8\n\n"
                "2. Grant the capture rights to the program:\n"
                "    %1\n\n"
                "Then start Orvix-2889 again.")
      .Text()
      .arg(CaptureRightsCommand(programPath));
}

// Does nothing on purpose: the prompt needs a real answer, so a call to reject neither hides it
// nor records one.
void CDisDetect_Msg::reject() {}

namespace {

bool IsSwallowedKey(const QEvent* event) {
  // The type is tested before the cast, which is valid for key events alone. ShortcutOverride is
  // included because Qt sends it ahead of the key press to let a widget claim the key.
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride &&
      event->type() != QEvent::KeyRelease)
    return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so both
  // are listed.
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace

void CDisDetect_Msg::keyPressEvent(QKeyEvent* event) {
  // Handles keys that reach the dialog itself, where QDialog would press a default button on Enter
  // and call reject on Escape.
  if (IsSwallowedKey(event)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool CDisDetect_Msg::eventFilter(QObject* watched, QEvent* event) {
  if (IsSwallowedKey(event)) {
    event->accept();
    // Returning true keeps the event from the focused button. Other keys go on, so Space and the
    // letters marked in the button texts still work.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CDisDetect_Msg::closeEvent(QCloseEvent* event) {
  // Closing the window counts as No. QDialog's own handler would call the empty reject, find the
  // prompt still visible and refuse to close.
  Answer(true);
  event->accept();
}

void CSystemRequirement::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored; skipping them leaves the dialog where the user moved it.
  if (!event->spontaneous()) CentreOnOwner(this);
  QDialog::showEvent(event);
}

void CAutoSavePath::showEvent(QShowEvent* event) {
  // The dialog is hidden and shown again, not rebuilt, so it is centred each time the program
  // opens it, even if its owner has moved since.
  if (!event->spontaneous()) CentreOnOwner(this);
  QDialog::showEvent(event);
}
