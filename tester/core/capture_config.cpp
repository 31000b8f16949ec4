// Filled in by the capture and host work.
