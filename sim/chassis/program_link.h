// What the simulator offers the Orvix-2889 program: a chassis with a port of
// every module model that the program reserves, and the "ServerConnect"
// request on the program's local socket once the simulator listens.
#pragma once

#include <string>
#include <vector>

#include "chassis_server_sim.h"

namespace zysim {

// Chassis 1: the controller, then boards 2-17 with the ten normal models
// (Tq751 with four ports: 1-2 copper, 3-4 fibre; Tq761 with four fibre
// ports) and the seven lite models; board 4 port 2 is held by client 99.
std::vector<SimPort> ProgramModelPorts();

// The program's local socket: "<TMPDIR or /tmp>/Orvix-2889-<id>-<uid>".
std::string ProgramSocketPath();
// Writes "ServerConnect" to the program's socket, trying for up to
// `seconds` while the program is not listening yet. False when it never did.
bool NotifyProgram(const std::string& socketPath, int seconds);

// Options of the program that belong here, taken out of argv:
//   --model-ports      the ports of ProgramModelPorts
//   --notify-program   send "ServerConnect" to the program once listening
struct ProgramOptions {
  bool notify = false;
};
ProgramOptions TakeProgramOptions(int& argc, char** argv, SimConfig& config);
// After the simulator started: the notification when it was asked for.
void RunProgramOptions(const ProgramOptions& options);

}  // namespace zysim
