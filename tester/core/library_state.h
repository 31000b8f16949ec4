// State of the tester library that several of its parts share. Written by
// the host's thread and the library's threads alike, hence atomics.
#pragma once

#include <atomic>
#include <cstdint>

namespace zt {

enum OperatingMode : int32_t { kModeTap = 1, kModePacketGenerator = 2 };

struct LibraryState {
  std::atomic<uint8_t> init_mode{0};
  std::atomic<int32_t> operating_mode{kModePacketGenerator};
  std::atomic<bool> usb_controller_present{false};  // the ZyTarn-801 controller answered at Init
  std::atomic<bool> device_ready{false};            // counter replies are decoded only once set
  std::atomic<bool> device_info_complete{false};

  // Identification (model_index 0-3: see the model table of device_info).
  std::atomic<uint8_t> model_index{0};
  std::atomic<uint32_t> capture_limit{0x8000};
  std::atomic<uint32_t> fpga_major{0}, fpga_minor{0}, fpga_build{0}, fpga_date{0};
  std::atomic<uint32_t> hardware_revision{0};
  std::atomic<uint32_t> system_version{0};
};

LibraryState& State();

// ZyTarn-801 (machine id 3) reaches its EEPROM and versions over USB.
bool IsModel801();

// The library's own threads mark themselves, since a host callback or pump
// hook on one of them may call the library back: such a call never waits
// for the library's threads to end (it may be one of them, or one they
// wait for). Connection threads (the receive thread, the counter and
// replay polls, the adapter watch) are those that Connect itself ends;
// workers are all others (capture and reply threads, the fetch worker,
// downloads, SFP workers).
enum class LibraryThread : uint8_t { None, Connection, Worker };
void MarkLibraryThread(LibraryThread kind);
LibraryThread CurrentLibraryThread();

// From a termination until the next Init or Connect nothing starts a thread
// of the library (a download, an SFP worker, a capture path): once Terminate
// returns on a host thread, none runs. Each start reads this under the lock
// that the stop of its kind takes after the termination set it, so that a
// start either comes before that stop, which then ends it, or is refused.
void SetLibraryTerminated(bool terminated);
bool LibraryTerminated();

}  // namespace zt
