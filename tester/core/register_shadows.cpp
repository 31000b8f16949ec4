/*
 * Puts the shared register copies back to their connect-time values, one atomic store at a time;
 * the transmit and run words are left to ResetTransmitState in transmit.cpp.
 */
#include "register_shadows.h"

namespace zt {

void RegisterShadows::Reset() {
  port_control = 0;
  run_control = 0;
  link_status = 0;
  measurement_control = 0;
  for (auto& w : port_config) w = 0;
  for (auto& w : receive_config) w = 0;
  for (auto& w : receive_control) w = 0;
  for (auto& w : mode_word) w = 0;
  mode_class = 3;
  port_control_unsent = 0;
  link_poll = 0x40000000;  // connecting turns link polling on
  mdio_control = 0;
  for (auto& w : port_word) w = 0;
  frame_offset = 0;
}

RegisterShadows& Shadows() {
  static RegisterShadows shadows;
  return shadows;
}

}  // namespace zt
