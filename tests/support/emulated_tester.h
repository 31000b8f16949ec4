// The tester library wired to the tester emulator over a real veth pair,
// inside the process's private network namespace. Shared by the network
// tests and the benchmarks.
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "emulator.h"
#include "net_sandbox.h"
#include "packet_io.h"
#include "transport.h"

namespace testsupport {

// Opens the library's transport on the host end of a tester link, as a
// connection does.
inline bool OpenLibraryTransport(const std::string& host_if, std::string* error) {
  auto io = zt::OpenPcapPacketIo(host_if, zt::PcapOptions{}, error);
  if (!io) return false;
  auto& t = zt::TheTransport();
  t.Open(std::move(io));
  t.SetAdapterIndex(0);
  t.SetDeviceConnected(true);
  t.SetPeerMac(std::nullopt);
  return true;
}

inline void CloseLibraryTransport() {
  auto& t = zt::TheTransport();
  t.Close();
  t.SetAdapterIndex(-1);
  t.SetDeviceConnected(false);
}

class EmulatedTester {
 public:
  // `tag` keeps interface names unique per user (at most 4 characters).
  // With `ports`, Port A and Port B get veth links too, whose far ends
  // (port_peer) stand for the switch under test.
  explicit EmulatedTester(const std::string& tag, bool ports = false,
                          const std::function<void(zemu::EmulatorConfig&)>& tune = {})
      : prefix_(tag + std::to_string(getpid() % 100000)),
        host_if_(prefix_ + "h"),
        dev_if_(prefix_ + "d"),
        veth_(host_if_, dev_if_) {
    if (!veth_.ok()) {
      error_ = "cannot create veth pair " + host_if_ + "/" + dev_if_;
      return;
    }
    veth_.SetMac(host_if_, "02:5e:c1:ff:03:01");
    zemu::EmulatorConfig config;
    config.command_if = dev_if_;
    if (ports) {
      for (int p = 0; p < 2; ++p) {
        const std::string side = p == 0 ? "a" : "b";
        port_links_[p] = std::make_unique<VethPair>(prefix_ + "p" + side, prefix_ + "q" + side);
        if (!port_links_[p]->ok()) {
          error_ = "cannot create the port links";
          return;
        }
      }
      config.port_a_if = port_links_[0]->a();
      config.port_b_if = port_links_[1]->a();
    }
    if (tune) tune(config);
    emulator_ = std::make_unique<zemu::Emulator>(config);
    if (!emulator_->Start(&error_)) return;
    ok_ = true;
  }

  ~EmulatedTester() { CloseLibrary(); }

  bool OpenLibrary() { return OpenLibraryTransport(host_if_, &error_); }
  void CloseLibrary() { CloseLibraryTransport(); }

  // Takes the switch side of a port link down or up (carrier of the port).
  bool SetPortPeerUp(int port, bool up) { return port_links_[port] && port_links_[port]->SetUp(port_links_[port]->b(), up); }

  // The switch side of a port link ("" without port links).
  std::string port_peer(int port) const { return port_links_[port] ? port_links_[port]->b() : std::string(); }

  // Pulls one end of the command link's cable (the tester's or the
  // library's) or plugs it in again.
  bool SetCommandLinkUp(bool tester_end, bool up) { return veth_.SetUp(tester_end ? dev_if_ : host_if_, up); }

  // Pulls the tester's USB adapter: the command link disappears.
  bool DeleteCommandLink() { return RunProgram({"ip", "link", "del", host_if_}) == 0; }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& host_if() const { return host_if_; }
  const std::string& dev_if() const { return dev_if_; }
  zemu::Emulator& emulator() { return *emulator_; }

 private:
  std::string prefix_, host_if_, dev_if_;
  VethPair veth_;
  std::unique_ptr<VethPair> port_links_[2];
  std::unique_ptr<zemu::Emulator> emulator_;
  std::string error_;
  bool ok_ = false;
};

}  // namespace testsupport
