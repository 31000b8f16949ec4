// Where a test expects replies, a generous wait keeps a loaded machine from
// failing it; where it expects none, the library waits its own (10 ms unless
// ZYTARN_REPLY_WAIT_MS says otherwise).
#pragma once

#include "transport.h"

namespace testsupport {

inline void ExpectReplies(bool expected = true) {
  zt::TheTransport().SetReplyWaitForTesting(expected ? std::chrono::microseconds(500000)
                                                     : zt::Transport::DefaultReplyWait());
}

}  // namespace testsupport
