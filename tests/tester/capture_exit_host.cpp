// A host program that captures and then ends without terminating the
// library: run by tester_capture_exit, which expects a clean exit. It loads
// the library itself, so that it can also unload it.
//
//   capture_exit_host LIBRARY SCENARIO
//     forwarding  ends while instant forwarding runs on both ports
//     stopped     ends after forwarding was stopped and its threads ended
//     unload      unloads the library while forwarding runs, then ends
//     sfp         ends while an SFP setting waits
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ZyTarn301API.h"

namespace {

template <typename Function>
Function* Find(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (!symbol) {
    std::fprintf(stderr, "%s not found: %s\n", name, dlerror());
    std::exit(4);
  }
  return reinterpret_cast<Function*>(symbol);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY SCENARIO\n", argv[0]);
    return 2;
  }
  const char* scenario = argv[2];
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  auto init = Find<decltype(ZyTarn301_SYS_Init)>(library, "ZyTarn301_SYS_Init");
  auto forward = Find<decltype(ZyTarn301_StartRxCaptureInstant_Forward)>(library, "ZyTarn301_StartRxCaptureInstant_Forward");
  auto stop = Find<decltype(ZyTarn301_StopRxCapture)>(library, "ZyTarn301_StopRxCapture");
  auto set_sfp = Find<decltype(ZyTarn301_SetSFP)>(library, "ZyTarn301_SetSFP");

  init(nullptr, 0);
  if (std::strcmp(scenario, "sfp") == 0) {
    set_sfp(0, 2);
  } else {
    // No tester answers: the writes fail, but the capture threads run.
    forward(255, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (std::strcmp(scenario, "stopped") == 0) {
      stop(255);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  if (std::strcmp(scenario, "unload") == 0 && dlclose(library) != 0) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 5;
  }
  return 0;
}
