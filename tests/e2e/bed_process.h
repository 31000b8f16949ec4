// The test bed and the tester emulator as run.sh starts them (sim/bed.sh),
// in the test's private network namespace: the emulator is a process of its
// own, so that a test can kill it, and it dies with the test.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <string>

#include "main_window_fixture.h"
#include "net_sandbox.h"

namespace e2e_test {

class BedProcess {
 public:
  // `tag`: one letter that keeps the bed's name unique within the program;
  // `switchArguments`: what run.sh passes (none: run.sh's default switch).
  BedProcess(char tag, QStringList switchArguments)
      : name_(std::string(1, tag) + std::to_string(getpid() % 1000000)), arguments_(std::move(switchArguments)) {
    Start();
  }
  ~BedProcess() {
    Stop();
    testsupport::RunProgram({ORVIX_BED_SCRIPT, "down", name_});
  }
  BedProcess(const BedProcess&) = delete;
  BedProcess& operator=(const BedProcess&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  qint64 emulatorPid() const { return process_.processId(); }

  // Starts the emulator (again): true once it says it is ready.
  bool Start() {
    ok_ = false;
    output_.clear();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZYTARN_EMU"), QStringLiteral(ZYTARN_EMU_PATH));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The emulator ends with the test, also when the test is killed.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start(QStringLiteral(ORVIX_BED_SCRIPT), QStringList{"run", QString::fromStdString(name_)} + arguments_);
    const bool ready = mainwindow_test::WaitUntil(
        [this] {
          output_ += process_.readAll();
          return output_.contains("zytarn-emu: ready on") || process_.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(20));
    ok_ = ready && process_.state() == QProcess::Running;
    if (!ok_) error_ = "the test bed or its emulator did not start: " + output_.toStdString();
    return ok_;
  }
  // Kills the emulator at once (SIGKILL), as a crash would.
  void Kill() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) Kill();
  }
  // The switch's end of Port A's (0) or Port B's (1) cable goes down or up.
  bool SetSwitchPort(int port, bool up) {
    const std::string dut = name_ + (port == 0 ? "-dpa" : "-dpb");
    return testsupport::RunProgram({"ip", "-n", name_ + "-dut", "link", "set", dut, up ? "up" : "down"}) == 0;
  }
  // Runs `ip ARGS` in the switch's network namespace.
  int InSwitch(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"ip", "-n", name_ + "-dut"});
    return testsupport::RunProgram(arguments);
  }
  QByteArray output() {
    output_ += process_.readAll();
    return output_;
  }

 private:
  std::string name_;
  QStringList arguments_;
  QProcess process_;
  QByteArray output_;
  std::string error_;
  bool ok_ = false;
};

}  // namespace e2e_test
