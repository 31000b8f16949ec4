// The workbook report (.xlsx): the result grids of the enabled tests with
// their chart pictures, the Counter page and the setup pages. The automatic
// report is written at the end of a run into the report folder; the manual
// report (File > Save Report) writes every cell as text and no pictures.
// Writing reads only the input below, so it may run on any thread.
#pragma once

#include "grid_model.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <utility>
#include <vector>

struct WorkbookReportInput {
  // By test page order: 0 Error Filtering, 1 Forwarding, 2 Address Learning,
  // 3 Address Caching, 4 Broadcast Forwarding, 5 Broadcast Latency,
  // 6 Forward Pressure.
  std::array<bool, 7> testEnabled{};
  // "Binary Search" is chosen on the Forwarding / Broadcast Forwarding page.
  bool forwardingBinarySearch = false;
  bool broadcastForwardingBinarySearch = false;
  // Result grids by result page number (1 to 7; index 0 unused).
  std::array<GridSnapshot, 8> resultGrids;
  // JPEG chart pictures by result page number; empty for none.
  std::array<QByteArray, 8> pictures;
  GridSnapshot counterGrid;
  int counterRow = 0;  // the Counter page's row cursor
  // System Information: row heading and value of each row.
  std::vector<std::pair<QString, QString>> systemInformation;
  // Port Configuration.
  QString baseMacAddress;
  QString minimumWaitingTime;
  QString mediaTypeWaitingTimeout;
  GridSnapshot portGrid;
  // Frame setup.
  QString protocolFormat;
  QString protocolType;
  bool enableVlan = false;
  QString vlanPriority;
  QString vlanId;
};

enum class WorkbookKind { Automatic, Manual };

// Told how far the writing is, in percent (20 after the first test sheet up
// to 99 when the file is saved); called on the writing thread.
using ReportProgress = std::function<void(int percent)>;

// "Orvix-2889_YYYY-MM-DD_hh-mm-ss.xlsx" of `when`.
QString ReportFileName(const QDateTime& when);

// Writes the workbook to `path` through a temporary file beside it that is
// renamed at the end, so a failure leaves no half-written file; an existing
// file at `path` is not overwritten unless `replace` is set. False with
// `error` on failure.
bool WriteWorkbookReport(const QString& path, const WorkbookReportInput& input, WorkbookKind kind, bool replace,
                         QString* error, const ReportProgress& progress = {});

// The automatic report into `folder` (created when missing) under the name
// of `when`; `writtenPath` gets the path. False with `error` on failure.
bool AutoSaveExcelReport(const QString& folder, const QDateTime& when, const WorkbookReportInput& input,
                         QString* writtenPath, QString* error, const ReportProgress& progress = {});

// The manual report to `path` chosen in the save dialog (which has asked
// before replacing a file). True only when the workbook was saved: the
// caller then shows "Save complete!".
bool SaveManualReport(const QString& path, const WorkbookReportInput& input, QString* error,
                      const ReportProgress& progress = {});
