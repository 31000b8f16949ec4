/*
 * Builds a fixed-size table dialog entirely in its constructor: child widgets first, then pixel
 * geometry, grid structure, texts and colours. Headings and slot names are written by a language
 * callback, while the "n/a" cells and row shading are set once. A custom heading paints the icon
 * and name columns as one cell, which depends on those two sections staying side by side. Closing
 * by the button gives the parent's window back to the user.
 */
#include "module_info.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "translation.h"
#include "controls.h"

namespace {

// Geometry of the dialog in pixels.
constexpr int kDialogWidth = 818;
constexpr int kDialogHeight = 478;
// Leaves 6 pixels on both sides of the 818 pixel dialog (6 + 806 = 812).
constexpr QRect kFrameRect(6, 11, 806, 405);
constexpr int kRowHeight = 20;
constexpr int kIconSize = 16;

// A heading with a null source gets no text; that column is covered by the joined heading of the
// one before it.
struct ColumnLayout {
  TrKey heading;
  int width;
};
// Indexed by CModuleInfo::Column, so the order must match that enum. The widths add up to 802,
// exactly the frame width less 2 pixels on each side; widening one column means narrowing another
// or enlarging the frame.
constexpr ColumnLayout kColumns[CModuleInfo::kColumnCount] = {
    {TrText("ModuleInfo", "Slot No."), 52},
    {TrText("ModuleInfo", "Module Name"), 20},
    {{nullptr, nullptr}, 120},
    {TrText("ModuleInfo", "Firmware Ver."), 95},
    {TrText("ModuleInfo", "FPGA Ver."), 70},
    {TrText("ModuleInfo", "PROM Ver."), 70},
    {TrText("ModuleInfo", "Hardware Ver."), 90},
    {TrText("ModuleInfo", "Lock State"), 75},
    {TrText("ModuleInfo", "Serial Number"), 120},
    {TrText("ModuleInfo", "MAC Address"), 90},
};

// A top heading that draws two neighbouring sections as one, with the text
// of the first. Each section paints its own part of the joined cell, so a
// repaint of either part alone is right.
class JoinedHeaderView : public QHeaderView {
 public:
  JoinedHeaderView(int firstSection, int lastSection, QWidget* parent)
      : QHeaderView(Qt::Horizontal, parent), first_(firstSection), last_(lastSection) {}

 protected:
  // Called once per section. For either joined section it paints the whole cell, 20 + 120 = 140
  // pixels wide, but clips it to the section's own rectangle, so the two calls complete each
  // other.
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    if (logicalIndex < first_ || logicalIndex > last_) {
      QHeaderView::paintSection(painter, rect, logicalIndex);
      return;
    }
    int width = 0;
    for (int section = first_; section <= last_; ++section) width += sectionSize(section);
    // Starts at the first section even when the second is being painted; otherwise the text would
    // shift between the two parts.
    const QRect joined(sectionViewportPosition(first_), rect.top(), width, rect.height());
    painter->save();
    painter->setClipRect(rect);
    QHeaderView::paintSection(painter, joined, first_);
    painter->restore();
  }

 private:
  int first_;
  int last_;
};

}  // namespace

CModuleInfo::CModuleInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog),
      m_ModuleGrid(WithId(new MyCug(this), kGridPlaceholder)),
      m_picLiteIcon(WithId(new CPictureCtrlT(this), kLiteIcon)),
      m_picUpgradeIcon(WithId(new CPictureCtrlT(this), kUpgradeIcon)),
      m_stLiteNote(WithId(new QLabel(this), kLiteNote)),
      m_stUpgradeNote(WithId(new QLabel(this), kUpgradeNote)),
      m_stGridFrame(WithId(new QFrame(this), kGridFrame)),
      m_btnClose(WithId(new QPushButton(this), kCloseButton)) {
  setObjectName(QString::number(kTemplate));
  SetStrWindowTitle(this, 3012);
  SetStrText(m_btnClose, 3096);
  SetTrText(m_stLiteNote, TrText("ModuleInfo", "The module cards with \u201DL\u201D icon are lite version. "
                                               "They only support specific applications"));
  SetTrText(m_stUpgradeNote, TrText("ModuleInfo", "The module cards with the red icon need to be upgraded "
                                                  "FPGA/Firmware versions to match system requirements."));
  setFixedSize(kDialogWidth, kDialogHeight);

  m_stGridFrame->setFrameShape(QFrame::Box);
  m_stGridFrame->setFrameShadow(QFrame::Sunken);
  m_stGridFrame->setGeometry(kFrameRect);
  // Siblings stack in creation order and the frame is created after the grid, so without this it
  // would lie on top of the table.
  m_stGridFrame->lower();

  // Below the table: the two notes with their icons, and "Close".
  const int noteTop = kFrameRect.bottom() + 9;
  // Two note rows of 22 pixels start at 415 + 9 = 424 and end at 468, inside the dialog height of
  // 478.
  const int noteHeight = 22;
  const int closeWidth = 75;
  const int closeHeight = 25;
  // QRect::right() is left + width - 1, hence the + 1: the button starts at 811 + 1 - 75 = 737 and
  // ends flush with the frame.
  m_btnClose->setGeometry(kFrameRect.right() + 1 - closeWidth, kDialogHeight - 10 - closeHeight, closeWidth,
                          closeHeight);
  const int noteLeft = kFrameRect.left() + 4 + kIconSize + 6;
  // Stops 10 pixels short of the button, 737 - 10 - 32 = 695, so the button must be placed before
  // this line.
  const int noteWidth = m_btnClose->x() - 10 - noteLeft;
  m_picLiteIcon->SetBitmapId(kLiteBitmap);
  m_picUpgradeIcon->SetBitmapId(kUpgradeBitmap);
  m_picLiteIcon->setGeometry(kFrameRect.left() + 4, noteTop + (noteHeight - kIconSize) / 2, kIconSize, kIconSize);
  m_picUpgradeIcon->setGeometry(kFrameRect.left() + 4, noteTop + noteHeight + (noteHeight - kIconSize) / 2,
                                kIconSize, kIconSize);
  m_stLiteNote->setGeometry(noteLeft, noteTop, noteWidth, noteHeight);
  m_stUpgradeNote->setGeometry(noteLeft, noteTop + noteHeight, noteWidth, noteHeight);
  connect(m_btnClose, &QPushButton::clicked, this, &CModuleInfo::OnButtonClose);

  // The grid: fixed sections under a shown top heading, no side heading.
  MyCug& grid = *m_ModuleGrid;
  auto* heading = new JoinedHeaderView(kModuleIconColumn, kModuleNameColumn, &grid);
  // The style's minimum section size may exceed 20 pixels and would then widen the icon column.
  heading->setMinimumSectionSize(1);
  // paintSection adds up widths from the first joined section, which holds only while the sections
  // keep their order.
  heading->setSectionsMovable(false);
  heading->setSectionResizeMode(QHeaderView::Fixed);
  heading->setHighlightSections(false);
  // Installed before the columns are sized, because section widths belong to the header and a
  // replacement would not take them over.
  grid.setHorizontalHeader(heading);
  grid.setFrameShape(QFrame::NoFrame);
  grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid.SetNumberCols(kColumnCount);
  grid.SetNumberRows(kRowCount);
  grid.SetSH_Width(0);
  grid.SetTH_Height(kRowHeight);
  grid.SetDefRowHeight(kRowHeight);
  int gridWidth = 0;
  for (int col = 0; col < kColumnCount; ++col) {
    grid.SetColWidth(col, kColumns[col].width);
    // Row -1 addresses the top heading, as in the heading texts below.
    grid.QuickSetAlignment(col, -1, kAlignVCenter);
    gridWidth += kColumns[col].width;
  }
  // Comes to 802 by 400 pixels, the heading plus 19 rows of 20. With both scroll bars off,
  // anything beyond this size could not be reached.
  grid.setGeometry(kFrameRect.left() + 2, kFrameRect.top() + 2, gridWidth, kRowHeight * (kRowCount + 1));

  // The callback can run long after the constructor. Its capture refers to the grid object itself
  // and not to the local name, so it stays valid while the grid exists.
  OnLanguageChange(&grid, [&grid] {
    for (int col = 0; col < kColumnCount; ++col)
      if (kColumns[col].heading.source) grid.QuickSetText(col, -1, kColumns[col].heading.Text());
    // Row 0 becomes "Slot. 1" and row 17 "Slot. 18"; the extra last row gets no text.
    for (long row = 0; row < kSlotCount; ++row)
      grid.QuickSetText(kSlotColumn, row, TrText("ModuleInfo", "Slot. %1").Text().arg(row + 1));
  });
  for (long row = 0; row < kSlotCount; ++row) {
    grid.item(int(row), kSlotColumn)->setForeground(QColor(kSlotTextColour));
    grid.QuickSetText(kModuleNameColumn, row, QStringLiteral("n/a"));
    grid.item(int(row), kModuleNameColumn)->setForeground(QColor(kNotAvailableColour));
    if (row % 2 == 1) {
      for (int col = 0; col < kColumnCount; ++col) grid.QuickSetBackColor(col, row, QColor(kShadedRowColour));
    }
  }
  hide();
}

CModuleInfo::~CModuleInfo() = default;

void CModuleInfo::OnButtonClose() {
  // window() climbs to the top-level window in case the parent is a widget inside it. Enabling
  // comes before hiding so that this window can take the activation when the dialog disappears.
  // Without a parent the dialog is just hidden.
  if (QWidget* mainWindow = parentWidget()) mainWindow->window()->setEnabled(true);
  hide();
}
