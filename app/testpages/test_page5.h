// The Broadcast Forwarding test page: the Forwarding page's parameters on
// its own label and group ids. Its pairs always come from the Partially
// Meshed trees, which nothing on the page shows; "Bi-Direction" is hidden
// but still decides the reverse records.
#pragma once

#include <cstdint>

#include "page_clamps.h"
#include "test_page2.h"

class CTestPage5 : public ForwardingPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 142;
  static inline double s_maxLoad = kMaxLoadPercent;
  static inline std::int32_t s_maxFrameSize = 1518;
  static const ForwardingPageLayout kLayout;
  explicit CTestPage5(QWidget* parent = nullptr);

  // The Broadcast Forwarding Reserve: trees 1000 and 1102 and
  // "Bi-Direction", whatever the mapping combo shows.
  ReserveResult OnReserve() override;
};
