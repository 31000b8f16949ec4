// The tester emulator on the device end of a command link, its two ports
// cabled over veth links (in the test's private network namespace) to the
// switch under test: the emulator's own switch model, or a Linux bridge.
#pragma once

#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "emulator.h"
#include "net_sandbox.h"

namespace mainwindow_test {

class SwitchBed {
 public:
  struct Bridge {
    int ageingSeconds = 300;
    int mtu = 1500;  // of the bridge's ports, as on a common switch
  };

  // `tag` keeps the interface names unique (at most 4 characters).
  SwitchBed(const std::string& tag, const zemu::SwitchModel& model) : SwitchBed(tag) {
    if (!linksOk_) return;
    config_.mode = zemu::SwitchMode::Model;
    config_.switch_model = model;
    Start();
  }
  SwitchBed(const std::string& tag, const Bridge& bridge) : SwitchBed(tag) {
    if (!linksOk_) return;
    const std::string name = prefix_ + "br";
    const std::string ageing = std::to_string(bridge.ageingSeconds * 100);  // centiseconds
    const std::string mtu = std::to_string(bridge.mtu);
    using testsupport::RunProgram;
    std::string output;
    if (RunProgram({"ip", "link", "add", name, "type", "bridge", "ageing_time", ageing, "stp_state", "0"}, &output) != 0) {
      error_ = "cannot create bridge " + name + ": " + output;
      return;
    }
    for (const std::string& port : {portA_.b(), portB_.b()}) {
      if (RunProgram({"ip", "link", "set", port, "mtu", mtu}, &output) != 0 ||
          RunProgram({"ip", "link", "set", port, "master", name}, &output) != 0) {
        error_ = "cannot attach " + port + " to " + name + ": " + output;
        return;
      }
    }
    if (RunProgram({"ip", "link", "set", name, "up"}, &output) != 0) {
      error_ = "cannot bring up " + name + ": " + output;
      return;
    }
    bridge_ = name;
    config_.mode = zemu::SwitchMode::Bridge;
    Start();
  }
  ~SwitchBed() {
    if (emulator_) emulator_->Stop();
    if (!bridge_.empty()) testsupport::RunProgram({"ip", "link", "del", bridge_});
  }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  zemu::Emulator& emulator() { return *emulator_; }

  // The emulator's latest log lines (commands, run ends, notifications),
  // each with its milliseconds since the bed started: what a failing test
  // prints to show what the tester saw.
  std::string LogTail() const {
    std::lock_guard lock(logMutex_);
    std::string out;
    for (const std::string& line : logLines_) out += line + '\n';
    return out;
  }

 private:
  explicit SwitchBed(const std::string& tag)
      : prefix_(tag + std::to_string(getpid() % 100000)),
        command_(prefix_ + "h", prefix_ + "d"),
        portA_(prefix_ + "pa", prefix_ + "qa"),
        portB_(prefix_ + "pb", prefix_ + "qb") {
    linksOk_ = command_.ok() && portA_.ok() && portB_.ok();
    if (!linksOk_) {
      error_ = "cannot create the veth links";
      return;
    }
    command_.SetMac(command_.a(), "02:5e:c1:ff:03:01");
    config_.command_if = command_.b();
    config_.port_a_if = portA_.a();
    config_.port_b_if = portB_.a();
  }
  void Start() {
    config_.log = [this](const std::string& line) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
      std::lock_guard lock(logMutex_);
      logLines_.push_back(std::to_string(ms.count()) + " " + line);
      if (logLines_.size() > kLogLinesKept) logLines_.pop_front();
    };
    emulator_ = std::make_unique<zemu::Emulator>(config_);
    ok_ = emulator_->Start(&error_);
  }

  static constexpr std::size_t kLogLinesKept = 300;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  mutable std::mutex logMutex_;
  std::deque<std::string> logLines_;
  std::string prefix_;
  testsupport::VethPair command_;
  testsupport::VethPair portA_;
  testsupport::VethPair portB_;
  zemu::EmulatorConfig config_;
  std::unique_ptr<zemu::Emulator> emulator_;
  std::string bridge_;
  std::string error_;
  bool linksOk_ = false;
  bool ok_ = false;
};

}  // namespace mainwindow_test
