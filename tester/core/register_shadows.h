// The library's copies of the tester's write-only control registers.
#pragma once

#include <atomic>
#include <cstdint>

namespace zt {

struct RegisterShadows {
  std::atomic<uint32_t> port_control{0};         // 0x400000D0
  std::atomic<uint32_t> run_control{0};          // 0x40000080
  std::atomic<uint32_t> link_status{0};          // 0x400000D4
  std::atomic<uint32_t> measurement_control{0};  // 0x400000DC
  std::atomic<uint32_t> port_config[2] = {0, 0};  // 0x410000CC + port
  std::atomic<uint32_t> receive_config[2] = {0, 0};  // 0x41000000 + port
  std::atomic<uint32_t> receive_control[2] = {0, 0};  // 0x410000C0 + port
  std::atomic<uint32_t> mode_word[3] = {0, 0, 0};  // 0x40000050: other models, model 801, unsent
  std::atomic<int> mode_class{3};

  // Initial values at connect.
  void Reset();
};

RegisterShadows& Shadows();

}  // namespace zt
