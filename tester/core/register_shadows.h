// The library's copies of the tester's write-only control registers.
#pragma once

#include <atomic>
#include <cstdint>

namespace zt {

// Per-port registers of Port B lie this far above Port A's.
inline constexpr uint32_t kPortStride = 0x2000000;
inline constexpr uint32_t PortOffset(int port) { return uint32_t(port) * kPortStride; }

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
  // Port configuration, media and PHY access.
  std::atomic<uint32_t> port_control_unsent{0};  // 0x400000D0 in the other model family's layout, kept in step
  std::atomic<uint32_t> link_poll{0x40000000};   // 0x400000D4 as written (link_status holds what is read)
  std::atomic<uint32_t> mdio_control{0};         // 0x400000D8
  std::atomic<uint32_t> port_word[2] = {0, 0};   // 0x41000030 + port
  std::atomic<uint32_t> frame_offset{0};         // 0x41000004 + port, one word for both ports
  // Transmit configuration and run control of each port (+ port x 0x2000000).
  std::atomic<uint32_t> tx_config[2] = {0, 0};        // 0x410000E0
  std::atomic<uint32_t> tx_count_config[2] = {0, 0};  // 0x410000E8
  std::atomic<uint32_t> tx_control[2] = {0, 0};       // 0x410000EC
  std::atomic<uint32_t> run_command[2] = {0, 0};      // 0x410000F0
  // 0x410000F4 in both layouts: [0] other models, [1] model 801; [layout][port].
  std::atomic<uint32_t> run_range[2][2] = {{0, 0}, {0, 0}};

  // Initial values at connect.
  void Reset();
};

RegisterShadows& Shadows();

}  // namespace zt
