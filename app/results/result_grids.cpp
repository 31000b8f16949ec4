/*
 * Lays out and hands out the grid models of the result pages. The models live in one object built
 * on the first call that needs them, and its constructor gives them their label blocks; page 8 is
 * passed on to the counter grid instead. A later label reset runs the same layout again on one
 * model. Code that fills the cells relies on the row numbers set here, so moving a label moves its
 * value cell too.
 */
#include "result_grids.h"

#include "counter_page.h"

#include <array>
#include <vector>

namespace {

void LayOutLabels(GridModel& grid, int page);

// A page's model sits at its number less one; the slot of page 8 stays unshaped, since
// resultGrid() answers that page before it looks here. The constructor calls LayOutLabels()
// directly, because ResetResultGridLabels() would enter resultGrids() again while its static
// object is still being built.
struct ResultGrids {
  ResultGrids() {
    for (int page = 1; page <= kResultPageCount; ++page) {
      if (page == kCounterPage) continue;
      GridModel& grid = grids[std::size_t(page - 1)];
      grid.Reset(kResultGridColumns, page == 3 ? kAddressLearningGridRows : kResultGridRows);
      for (int column = 0; column < kResultGridColumns; ++column) grid.SetColumnWidth(column, kResultGridColumnWidth);
      if (page <= 7 || page == kCongestionControlPage) LayOutLabels(grid, page);
    }
  }

  std::array<GridModel, kResultPageCount> grids;
  GridModel unused;
};

ResultGrids& resultGrids() {
  static ResultGrids grids;
  return grids;
}

// The row lists in LayOutLabels() are indexes into this table, so a label inserted in the middle
// means renumbering them.
const char* const kLabels[15] = {
    "Quelvar Technologies.",
    "Software version : ",
    "Tester Name : ",
    "Device Name : ",
    "Test Duration(sec) : ",
    "Number of Trials : ",
    "Number of Pairs : ",
    "Learning Mode : ",
    "Delay time after learning(Secs) : ",
    "Testing interval : ",
    "Frame size(Size/Over Size/Under Size) : ",
    "Load(Start/Stop/Step) : ",
    "Main Description :",
    "Note #1 :",
    "Note #2 :",
};

const QString kSeparator = QString(107, QLatin1Char('='));

// Columns 0 to 2 become the label cell and 3 to 7 the value cell, which is why values are written
// at column 3.
void LabelRow(GridModel& grid, int row, const QString& label) {
  grid.Join(0, row, 2, row);
  grid.Join(3, row, 7, row);
  grid.SetAlignment(0, row, kAlignRightVCenter);
  grid.SetText(0, row, label);
}

QString Label(int index) { return QString::fromLatin1(kLabels[index]); }

}  // namespace

// Numbers out of range share one spare model: what is written for page 0 is also seen through page
// 10.
GridModel& resultGrid(int page) {
  if (page == kCounterPage) return counterGrid();
  ResultGrids& grids = resultGrids();
  if (page < 1 || page > kResultPageCount) return grids.unused;
  return grids.grids[std::size_t(page - 1)];
}

// Tabs and pages are ordered differently: tab 2 gives page 5 and tab 5 gives page 3.
int ResultPageOfTab(int tab) {
  static constexpr int kPages[8] = {1, 2, 5, 6, 7, 3, 4, 8};
  return tab >= 0 && tab < 8 ? kPages[tab] : 0;
}

int FirstResultRow(int page) { return page == 3 ? kAddressLearningGridRows : kResultGridRows; }

void ResetResultGridLabels(int page) {
  if ((page >= 1 && page <= 7) || page == kCongestionControlPage) LayOutLabels(resultGrid(page), page);
}

namespace {

void LayOutLabels(GridModel& grid, int page) {
  const int rows = FirstResultRow(page);
  grid.Reset(kResultGridColumns, rows);
  for (int column = 0; column < kResultGridColumns; ++column) grid.SetColumnWidth(column, kResultGridColumnWidth);
  // Label rows: their labels by index into the shared table, -1 for a label
  // row whose label the page writes below.
  std::vector<int> labels;
  // Position in the list is the grid row. On page 3, row 7 takes label 9 (Testing interval), and
  // row 8 takes label 10, which the second switch replaces with the rate label.
  switch (page) {
    case 3: labels = {0, 1, 2, 3, 4, 5, 6, 9, 10, 12, 13, 14}; break;
    case 4: labels = {0, 1, 2, 3, 4, 5, 6, 9, 10, -1, -1, 12, 13, 14}; break;
    default: labels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}; break;
  }
  for (int row = 0; row < int(labels.size()); ++row)
    LabelRow(grid, row, labels[std::size_t(row)] >= 0 ? Label(labels[std::size_t(row)]) : QString());
  // Indexed by page number, so the entries for 0 and 8 only hold the places of the others.
  static const char* const kResultTitles[10] = {"",
                                                "Error Filtering",
                                                "Forwarding",
                                                "Address Learning",
                                                "Address Caching",
                                                "Broadcast Forwarding",
                                                "Broadcast Latency",
                                                "Forward Pressure",
                                                "",
                                                "Congestion Control"};
  // Only column 0 is translated part by part, so this title in column 3 must equal a whole text in
  // result_texts.cpp.
  grid.SetText(3, 0, QString::fromLatin1(kResultTitles[page]) + QStringLiteral(" Test Result"));
  grid.SetText(3, 1, QStringLiteral("Orvix-2889 v1.0b016"));
  grid.SetText(3, 2, QStringLiteral("n/a"));
  grid.SetText(3, 3, QStringLiteral("n/a"));
  const QString summary = QStringLiteral("Summary as percentage");
  // The summary title is the only text of its row: it has the row's width,
  // as the separator above it has (the run writes Forwarding's and Broadcast
  // Forwarding's title there later).
  const int summaryRow = page == 3 ? 15 : 17;
  grid.Join(0, summaryRow, 7, summaryRow);
  // These texts replace labels from the shared table, so they must come after the LabelRow() loop.
  switch (page) {
    case 1:
    case 7:
    case 6:
    case kCongestionControlPage:
      if (page != 1) grid.SetText(0, 10, QStringLiteral("Frame size(Start/Stop/Step)"));
      if (page == 7) grid.SetText(0, 11, QStringLiteral("Inter Frame Gap (bits)"));
      if (page == 6) grid.SetText(0, 11, QStringLiteral("Traffic Loading (%)"));
      grid.Join(0, 15, 7, 15);
      grid.Join(0, 16, 7, 16);
      grid.SetText(0, 16, kSeparator);
      grid.SetText(0, 17, summary);
      break;
    case 2:
    case 5:
      grid.SetText(0, 10, QStringLiteral("Frame size(Start/Stop/Step)"));
      break;
    case 3:
      grid.SetText(0, 4, QStringLiteral("Aging Time(sec) : "));
      grid.SetText(0, 8, QStringLiteral("Rate(Initial/Min/Max)"));
      grid.Join(0, 13, 7, 13);
      grid.Join(0, 14, 7, 14);
      grid.SetText(0, 14, kSeparator);
      grid.SetText(0, 15, summary);
      break;
    case 4:
      grid.SetText(0, 4, QStringLiteral("Aging Time(sec) : "));
      grid.SetText(0, 8, QStringLiteral("Number of Address(Initial/Min/Max)"));
      grid.SetText(0, 9, QStringLiteral("Acceptable Address Deviation"));
      grid.SetText(0, 10, QStringLiteral("Max. Address Approaching Method"));
      grid.Join(0, 16, 7, 16);
      grid.Join(0, 17, 7, 17);
      grid.SetText(0, 16, kSeparator);
      grid.SetText(0, 17, summary);
      break;
  }
}

}  // namespace
