// The tester library wired to the tester emulator over a real veth pair,
// inside the process's private network namespace. Shared by the network
// tests and the benchmarks.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "emulator.h"
#include "net_sandbox.h"
#include "packet_io.h"
#include "transport.h"

namespace testsupport {

class EmulatedTester {
 public:
  // `tag` keeps interface names unique per user (at most 4 characters).
  explicit EmulatedTester(const std::string& tag)
      : host_if_(tag + std::to_string(getpid() % 100000) + "h"),
        dev_if_(tag + std::to_string(getpid() % 100000) + "d"),
        veth_(host_if_, dev_if_) {
    if (!veth_.ok()) {
      error_ = "cannot create veth pair " + host_if_ + "/" + dev_if_;
      return;
    }
    veth_.SetMac(host_if_, "02:5e:c1:ff:03:01");
    zemu::EmulatorConfig config;
    config.command_if = dev_if_;
    emulator_ = std::make_unique<zemu::Emulator>(config);
    if (!emulator_->Start(&error_)) return;
    ok_ = true;
  }

  ~EmulatedTester() { CloseLibrary(); }

  // Opens the library's transport on the host end, as a connection does.
  bool OpenLibrary() {
    auto io = zt::OpenPcapPacketIo(host_if_, zt::PcapOptions{}, &error_);
    if (!io) return false;
    auto& t = zt::TheTransport();
    t.Open(std::move(io));
    t.SetAdapterIndex(0);
    t.SetDeviceConnected(true);
    t.SetPeerMac(std::nullopt);
    return true;
  }

  void CloseLibrary() {
    auto& t = zt::TheTransport();
    t.Close();
    t.SetAdapterIndex(-1);
    t.SetDeviceConnected(false);
  }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& host_if() const { return host_if_; }
  const std::string& dev_if() const { return dev_if_; }
  zemu::Emulator& emulator() { return *emulator_; }

 private:
  std::string host_if_, dev_if_;
  VethPair veth_;
  std::unique_ptr<zemu::Emulator> emulator_;
  std::string error_;
  bool ok_ = false;
};

}  // namespace testsupport
