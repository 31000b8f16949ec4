// For start-up measurements: with ORVIX_EXIT_WHEN_SHOWN set, the process
// ends as soon as its first window is on screen (the main window, or the
// prompt when no tester answers). Nothing happens when it is unset.
#pragma once

// Call once the application object exists.
void ExitWhenFirstWindowShown();
