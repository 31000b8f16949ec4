/*
 * Builds the port list for --model-ports and delivers the "ServerConnect" line to a local socket
 * of the same user. TakeProgramOptions runs before the simulator is set up, as it edits both argv
 * and the configuration. RunProgramOptions runs once the server listens, and blocks while
 * NotifyProgram keeps trying to connect.
 */
#include "program_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zysim {

namespace {
// The program's single-instance id, typed in here: the simulator shares no
// code with the program.
constexpr char kProgramInstanceId[] = "7F3A9C21-4B8E-4d2F-9E61-2C5A8B0D4F17";
// EncodePortList shows a port with this owner as locked by another, except to a client whose own
// id is 99.
constexpr uint16_t kOtherClient = 99;
}  // namespace

std::vector<SimPort> ProgramModelPorts() {
  std::vector<SimPort> ports = {{1, 1, 1, 200, 0}};
  struct Board {
    uint8_t slot;
    uint8_t card;
    uint8_t ports;
  };
  // The card codes are written as characters: 'B' is 66 and '5' is 53. The boards give 30 ports;
  // with the controller and the extra port on slot 17 the list has 32.
  const Board boards[] = {{2, 'B', 2},  {3, 'C', 2},  {4, 'D', 2},  {5, '7', 2},  {6, '6', 4},  {7, '4', 4},
                          {8, '5', 2},  {9, 'X', 2},  {10, 'T', 2}, {11, 'Y', 2}, {12, '9', 1}, {13, ':', 1},
                          {14, ';', 1}, {15, 'e', 1}, {16, 'f', 1}, {17, 'g', 1}};
  for (const Board& b : boards)
    for (uint8_t p = 1; p <= b.ports; ++p) ports.push_back({1, b.slot, p, b.card, 0});
  // Tq8812L shares the last board with Tq891L.
  ports.push_back({1, 17, 2, 'd', 0});
  for (SimPort& p : ports)
    if (p.slot == 4 && p.port == 2) p.owner = kOtherClient;
  return ports;
}

// An empty TMPDIR counts as unset. Trailing slashes are dropped, so "/tmp/" and "/tmp" give the
// same path.
std::string ProgramSocketPath() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/Orvix-2889-" + kProgramInstanceId + "-" + std::to_string(getuid());
}

bool NotifyProgram(const std::string& socketPath, int seconds) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit with its terminating zero, so a length equal to the array is already too
  // long.
  if (socketPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The deadline is tested after the attempt, so even 0 seconds gives one try.
  do {
    // Each try gets a new socket, because the state of a socket after a failed connect is not
    // something to rely on.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      static const char kLine[] = "ServerConnect\n";
      // MSG_NOSIGNAL turns a peer that has closed into a failed send; otherwise SIGPIPE would end
      // the simulator. The 14 bytes go without the string's zero.
      const bool sent = send(fd, kLine, sizeof kLine - 1, MSG_NOSIGNAL) == ssize_t(sizeof kLine - 1);
      close(fd);
      return sent;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

ProgramOptions TakeProgramOptions(int& argc, char** argv, SimConfig& config) {
  ProgramOptions options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--notify-program") {
      options.notify = true;
    } else if (option == "--model-ports") {
      config.ports = ProgramModelPorts();
    } else {
      // Moves the kept words down in place; kept never passes i, so no unread word is overwritten.
      // "sim --notify-program --gap-ms 5" becomes "sim --gap-ms 5" with argc 3.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return options;
}

// A failed notification is only reported, and the simulator goes on serving.
void RunProgramOptions(const ProgramOptions& options) {
  if (!options.notify) return;
  const std::string path = ProgramSocketPath();
  if (NotifyProgram(path, 60))
    std::printf("zyserver-sim: ServerConnect sent to %s\n", path.c_str());
  else
    std::fprintf(stderr, "zyserver-sim: no program listens on %s\n", path.c_str());
  std::fflush(stdout);
}

}  // namespace zysim
