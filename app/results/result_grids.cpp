#include "result_grids.h"

#include "counter_page.h"

#include <array>

namespace {

struct ResultGrids {
  ResultGrids() {
    for (int page = 1; page <= kResultPageCount; ++page) {
      if (page == kCounterPage) continue;
      GridModel& grid = grids[std::size_t(page - 1)];
      grid.Reset(kResultGridColumns, page == 3 ? kAddressLearningGridRows : kResultGridRows);
      for (int column = 0; column < kResultGridColumns; ++column) grid.SetColumnWidth(column, kResultGridColumnWidth);
    }
  }
  std::array<GridModel, kResultPageCount> grids;
  GridModel unused;
};

ResultGrids& resultGrids() {
  static ResultGrids grids;
  return grids;
}

}  // namespace

GridModel& resultGrid(int page) {
  if (page == kCounterPage) return counterGrid();
  ResultGrids& grids = resultGrids();
  if (page < 1 || page > kResultPageCount) return grids.unused;
  return grids.grids[std::size_t(page - 1)];
}

int ResultPageOfTab(int tab) {
  static constexpr int kPages[8] = {1, 2, 5, 6, 7, 3, 4, 8};
  return tab >= 0 && tab < 8 ? kPages[tab] : 0;
}
