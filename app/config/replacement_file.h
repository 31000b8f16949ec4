// The new file of a save that replaces its target only once it is completely
// written: created beside the target (so the final rename stays on one disk)
// with the mode the finished file should have. The configuration store and
// the workbook report both save this way.
#pragma once

#include <string>

// Creates a new, empty file beside `target` under a hidden temporary name
// and returns its open descriptor (the caller closes it), with the name in
// `temporaryPath`. Its mode is that of `target` when `target` is an existing
// regular file, else what a new file gets (0666 less the umask). -1 with
// errno set when no such file can be made.
int CreateReplacementFile(const std::string& target, std::string* temporaryPath);
