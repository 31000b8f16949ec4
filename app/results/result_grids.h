// The result grids of the result pages, one model per page, reachable
// without widgets: the run fills them, the pages show them and the workbook
// report copies them.
#pragma once

#include "grid_model.h"

// Result pages by number: 1 Error Filtering, 2 Forwarding, 3 Address
// Learning, 4 Address Caching, 5 Broadcast Forwarding, 6 Broadcast Latency,
// 7 Forward Pressure, 8 the Counter page, 9 Congestion Control.
inline constexpr int kResultPageCount = 9;
inline constexpr int kCounterPage = 8;
inline constexpr int kCongestionControlPage = 9;
inline constexpr int kResultGridColumns = 8;
inline constexpr int kResultGridColumnWidth = 90;
inline constexpr int kResultGridRows = 18;
inline constexpr int kAddressLearningGridRows = 16;

// The grid of result page `page` (8 is `counterGrid()`). Built on first use
// with 8 columns of 90 pixels and 18 rows (16 on Address Learning). A number
// outside 1 to 9 gives a grid that no page shows.
GridModel& resultGrid(int page);

// The result page a report tab shows (tabs in the order of the test
// configuration: 0 Error Filtering ... 6 Address Caching, 7 Counter); 0 for
// any other tab.
int ResultPageOfTab(int tab);

// Sets result page `page`'s grid (1 to 7, and 9) to its label block: the shape,
// the joined label rows with their texts, the values of rows 0 to 3, the
// separator and summary rows. Result rows below the block are dropped. The
// run writes the other values in column 3 and adds its rows below.
void ResetResultGridLabels(int page);
// The first result row of page `page` (below the label block).
int FirstResultRow(int page);
