// Where a test expects replies, a generous wait keeps a loaded machine from
// failing it; where it expects none, the library waits its own 10 ms.
#pragma once

#include "transport.h"

namespace testsupport {

inline void ExpectReplies(bool expected = true) {
  zt::TheTransport().SetReplyWaitForTesting(expected ? std::chrono::microseconds(500000)
                                                     : zt::Transport::kReplyWait);
}

}  // namespace testsupport
