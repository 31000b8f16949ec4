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
}

RegisterShadows& Shadows() {
  static RegisterShadows shadows;
  return shadows;
}

}  // namespace zt
