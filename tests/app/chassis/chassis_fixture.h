// The chassis road against the chassis server simulator on the library's
// fixed ports (4000, 4001, UDP 8787) in the test program's own network
// namespace: the glue connected, the port table kept from the port lists,
// and the dialogs over a test configuration host of their own.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <chrono>
#include <memory>

#include "app_state.h"
#include "artwork.h"
#include "config_binding.h"
#include "controls.h"
#include "frame_setup.h"
#include "chassis_dialogs.h"
#include "chassis_link.h"
#include "chassis_pages.h"
#include "chassis_server_sim.h"
#include "main_window_fixture.h"
#include "message_box.h"
#include "net_sandbox.h"
#include "page_config_controls.h"
#include "port_config.h"
#include "program_link.h"
#include "string_table.h"
#include "test_config.h"
#include "waits.h"

namespace chassis_road_test {

using Clock = std::chrono::steady_clock;

// Message boxes as shown, with the thread and time they were shown on.
struct ShownMessages {
  struct Shown {
    QString text;
    bool onGuiThread;
    Clock::time_point at;
  };
  std::vector<Shown> shown;
  // Returned for boxes of kind Question; other kinds get kAnswerOk. A test sets it before the step
  // that raises the question.
  int answer = kAnswerYes;
  // The presenter captures this object's address, so the object must stay where it is until the
  // destructor clears the presenter.
  ShownMessages() {
    SetMessagePresenter([this](const MessageRequest& r) {
      shown.push_back({r.text, OnGuiThread(), Clock::now()});
      return r.kind == MessageKind::Question ? answer : kAnswerOk;
    });
  }
  ~ShownMessages() { SetMessagePresenter({}); }
  // Looks for a case-sensitive substring in the boxes recorded so far, so a test can name just the
  // telling part of a message.
  bool Saw(const QString& text) const {
    for (const Shown& s : shown)
      if (s.text.contains(text)) return true;
    return false;
  }
};

inline bool Spin(const std::function<bool()>& done, int ms = 5000) { return testsupport::SpinUntil(done, ms); }

// The simulator with the program's model ports, on the library's fixed ports
// on every address.
inline void StartProgramModelSim(std::unique_ptr<zysim::ChassisServerSim>& sim) {
  zysim::SimConfig config;
  config.bind_address = "0.0.0.0";
  config.ports = zysim::ProgramModelPorts();
  sim = std::make_unique<zysim::ChassisServerSim>(config);
  std::string error;
  // ASSERT_TRUE only leaves this function, so a caller must wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(sim->Start(&error)) << error;
}

// A chassis configuration file as Select Config reads it.
struct ConfigFile {
  struct Port {
    int board, port;
    char code;
  };
  std::vector<Port> ports;
  // Pair texts per section, in `TestTab` order.
  std::array<QStringList, kTestCount> pairs;
  // Index 0 is written to the address learning section and index 1 to address caching.
  std::array<QString, 2> monitors;
  // Keyed by element name, such as Port_1G_Fiber. Kinds left out are written as 0, and nothing
  // ties the counts to `ports`, so a test sets both.
  std::map<QString, int> kindCounts;
  QString settings;  // elements after the ports ("Test_Config", "Frame_Setup")

  QString Text() const {
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Orvix-2889>\r\n");
    auto add = [&x](const QString& name, const QString& value) {
      // The two-argument arg() fills both places in one pass, so a "%1" inside a value stays as it
      // is. Values are not escaped and must already be valid XML text.
      x += QStringLiteral("<%1>%2</%1>\r\n").arg(name, value);
    };
    add(QStringLiteral("DUT_NAME"), QStringLiteral("Switch-7"));
    add(QStringLiteral("Tester"), QStringLiteral("Bench-2"));
    add(QStringLiteral("Base_MAC_Address"), QStringLiteral("02-5E-C1-21-00-00"));
    add(QStringLiteral("Port_Number"), QString::number(ports.size()));
    for (const char* kind : {"Port_1G_Cooper", "Port_1G_Fiber", "Port_100M_Cooper", "Port_100M_Fiber",
                             "Port_100M_671", "Port_10G_891", "Port_1G_731"}) {
      const auto it = kindCounts.find(QString::fromLatin1(kind));
      add(QString::fromLatin1(kind), QString::number(it == kindCounts.end() ? 0 : it->second));
    }
    // The loop variable indexes both this list and `pairs`, so the names must stay in `TestTab`
    // order.
    const char* sections[] = {"Error_Filtering",  "Forwarding",       "Broadcast_Forwarding", "Broadcast_Latency",
                              "Forward_Pressure", "Address_Learning", "Address_Caching",      "Congestion_Control"};
    for (int t = 0; t < kTestCount; ++t) {
      x += QStringLiteral("<%1><Port_Relation>").arg(QString::fromLatin1(sections[t]));
      const bool congestion = t == TestTab::CongestionControl;
      // Congestion control counts two ports for each pair text, the other tests one: three texts
      // give 6 there and 3 elsewhere.
      add(QStringLiteral("Relation_Ports"), QString::number(pairs[t].size() * (congestion ? 2 : 1)));
      for (int i = 0; i < pairs[t].size(); ++i) add(QStringLiteral("Pair_%1").arg(i), pairs[t][i]);
      x += QStringLiteral("</Port_Relation>");
      if (t == TestTab::AddressLearning || t == TestTab::AddressCaching)
        add(QStringLiteral("Monitor_Port"), monitors[t == TestTab::AddressLearning ? 0 : 1]);
      x += QStringLiteral("</%1>\r\n").arg(QString::fromLatin1(sections[t]));
    }
    // Elements are numbered from 0 while addresses start at 1: the first port is Port0 with a MAC
    // ending in 00 and the IP 10.0.0.1. The MAC's last part is the index in decimal, padded to two
    // digits.
    for (std::size_t i = 0; i < ports.size(); ++i) {
      x += QStringLiteral("<Port%1>").arg(i);
      add(QStringLiteral("Chassis_ID"), QStringLiteral("1"));
      add(QStringLiteral("Board_ID"), QString::number(ports[i].board));
      add(QStringLiteral("Port_ID"), QString::number(ports[i].port));
      add(QStringLiteral("Rate"), QStringLiteral("2"));
      add(QStringLiteral("Duplex"), QStringLiteral("1"));
      // The model code goes out as a number, so 'B' is written as 66.
      add(QStringLiteral("Cardtype"), QString::number(int(ports[i].code)));
      add(QStringLiteral("Protocol"), QStringLiteral("2"));
      add(QStringLiteral("SMAC"), QStringLiteral("02-00-00-00-00-%1").arg(i, 2, 10, QLatin1Char('0')));
      add(QStringLiteral("Source_IP"), QStringLiteral("10.0.0.%1").arg(i + 1));
      add(QStringLiteral("IsLocked"), QStringLiteral("0"));
      x += QStringLiteral("</Port%1>\r\n").arg(i);
    }
    return x + settings + QStringLiteral("</Orvix-2889>\r\n");
  }
};

class ChassisRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::InPrivateNetns()) GTEST_SKIP() << testsupport::SandboxError();
    // These states outlive a single test, so they are reset before any dialog or link can read
    // what an earlier test left.
    ResetAppState(appState());
    reservationState() = ReservationState{};
    ASSERT_NO_FATAL_FAILURE(StartProgramModelSim(sim_));

    CPictureCtrlT::SetBitmapLoader([](int bitmapId) { return RenderArtwork(bitmapId); });
    host_.OnInitDialog();
    // The context holds plain pointers to fixture members. It is declared after them and so is
    // destroyed first.
    context_.records = &records_;
    context_.testConfig = &host_;
    context_.reserve = &reserve_;
    context_.remap = &remap_;
    context_.select = &select_;
    context_.pollSecondMs = 500;
    // Waits 500 ms for each second asked, so a 6 second progress takes 3 seconds but still passes
    // through a real wait.
    context_.timedProgress = [](int seconds, const QString&) { WaitMilliseconds(std::uint32_t(seconds * 500)); };
    reserve_.SetContext(&context_);
    remap_.SetContext(&context_);
    select_.SetContext(&context_);

    chassis::ChassisLink& link = chassis::ChassisLink::Instance();
    // Connected before Connect() so that the first port list cannot be missed. The link is a
    // singleton that outlives the fixture; with `receiver_` as context object the connection ends
    // with the fixture and the lambda never runs on a dead `this`.
    QObject::connect(&link, &chassis::ChassisLink::portList, &receiver_, [this](const chassis::PortList& list) {
      chassis::MergePortList(records_.PortTable, list);
      appState().chassisNumber = list.chassis;
    });
    link.Initialise();
    ASSERT_EQ(link.Connect(QStringLiteral("127.0.0.1")), 1);
    // The table is filled by the portList handler above, so a filled table shows that the list has
    // arrived and been merged.
    ASSERT_TRUE(Spin([this] { return !records_.PortTable.empty(); }));
    ASSERT_EQ(sim_->Clients().size(), 1u);
    // InjectLockNotice addresses its notices to this client, which is why exactly one may be
    // connected.
    client_ = sim_->Clients()[0];
  }

  void TearDown() override {
    chassis::ChassisLink::Instance().Shutdown();
    // TearDown also runs after a skipped or failed SetUp, when there may be no simulator. The link
    // is shut down first so that it does not lose its server while still in use.
    if (sim_) sim_->Stop();
    ResetAppState(appState());
  }

  QTreeWidgetItem* PortItem(int board, int port) {
    // The prefix runs past the closing bracket, so port 1 does not also match port 10. A port
    // without an item gives nullptr.
    const QString prefix = QStringLiteral("Board(%1),Port(%2) --").arg(board).arg(port);
    for (QTreeWidgetItem* item : reserve_.PortItems())
      if (item->text(0).startsWith(prefix)) return item;
    return nullptr;
  }
  QStringList Texts(int page, int id) { return ControlTexts(PageControlWidget(host_, page, id)); }
  // An opened configuration's test settings go into the pages, the frame
  // setup and a navigation tree with an item for every test.
  void ReadTestSettings() {
    // Builds root, test group and eight test items. Each item is passed its parent and is owned by
    // the tree, so nothing is deleted here. Call it once per test, as a second call would add
    // another set.
    auto* tests = new QTreeWidgetItem(new QTreeWidgetItem(&navTree_, QStringList{QStringLiteral("Orvix")}),
                                      QStringList{Str(3089)});
    for (int caption = 3014; caption <= 3021; ++caption) {
      auto* item = new QTreeWidgetItem(tests, QStringList{Str(caption)});
      item->setCheckState(0, Qt::Unchecked);
    }
    // Runs only when a configuration is applied, so this must be set before Open(). The page
    // adapter is built anew for each document, while the dialogs and tree it writes to belong to
    // the fixture.
    context_.applyTestSettings = [this](XmlDocument& doc) {
      PageConfigControls pages(portConfig_, host_, frameSetup_, &navTree_, &records_);
      config::LoadOptions options;
      options.log = [this](const QString& line) { settingsLog_ << line; };
      config::LoadChassisSettings(doc, pages, options);
    };
  }
  Qt::CheckState NavCheck(int caption) {
    const auto found = navTree_.findItems(Str(caption), Qt::MatchExactly | Qt::MatchRecursive);
    // PartiallyChecked stands for "no such item", as the items start out unchecked and a missing
    // one should not pass for that.
    return found.isEmpty() ? Qt::PartiallyChecked : found[0]->checkState(0);
  }
  // Lock requests (code 30) the simulator received, as (action, mask words).
  std::vector<std::pair<int, std::array<std::uint32_t, 4>>> LockRequests() const {
    std::vector<std::pair<int, std::array<std::uint32_t, 4>>> out;
    for (const auto& f : sim_->Received()) {
      const auto& b = f.bytes;
      // The size is checked before the fields are read: the last one, the action, takes bytes 48
      // and 49, so 50 bytes are the least that will do.
      if (f.channel != zysim::Channel::kCommand || b.size() < 50 || zysim::GetU16(b.data()) != 0x001E) continue;
      std::array<std::uint32_t, 4> words{};
      // The four mask words lie one after another at offsets 28, 32, 36 and 40.
      for (int w = 0; w < 4; ++w) words[std::size_t(w)] = zysim::GetU32(&b[28 + 4 * std::size_t(w)]);
      out.push_back({zysim::GetU16(&b[48]), words});
    }
    return out;
  }
  QString WriteConfig(const ConfigFile& file) {
    // The counter gives each file of a test its own name, chassis_1.xml, chassis_2.xml and so on,
    // in a directory removed with the fixture.
    const QString path = dir_.filePath(QStringLiteral("chassis_%1.xml").arg(++files_));
    QFile out(path);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The file is flushed and closed when `out` goes out of scope, before the caller gets to open
    // it.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file.Text().toUtf8());
    return path;
  }
  void Open(const QString& path) {
    select_.OpenRadio()->setChecked(true);
    // Stands in for the file dialog and must be set before OnOK().
    select_.chooseFile = [path] { return path; };
    select_.OnOK();
  }
  // The server's notice to this client that `owner` has locked 1/slot/port.
  void InjectLockNotice(int slot, int port, int owner) {
    zysim::SimHeader h;
    h.code = 0x0E00;
    h.chassis = 1;
    h.slot = std::uint8_t(slot);
    h.port = std::uint8_t(port);
    zysim::Bytes notice = zysim::EncodeMessage(h, 60);
    // Offset 24 says locked and offset 26 names the owner. An owner other than `client_` plays a
    // lock taken by somebody else.
    zysim::PutU16(&notice[24], 1);
    zysim::PutU16(&notice[26], std::uint16_t(owner));
    ASSERT_TRUE(sim_->Inject(client_, zysim::Channel::kCommand, notice));
  }
  // Chooses ports in a new configuration and presses OK.
  void ReservePorts(std::initializer_list<std::pair<int, int>> ports) {
    select_.CreateRadio()->setChecked(true);
    select_.OnOK();
    // Each pair must name a port present in the reservation tree, because PortItem's nullptr would
    // be handed straight to the click handler.
    for (auto [board, port] : ports) reserve_.OnPortClicked(PortItem(board, port));
    reserve_.OnOkButton();
  }

  std::unique_ptr<zysim::ChassisServerSim> sim_;
  int client_ = 0;
  QObject receiver_;
  MainDialogRecords records_;
  CTestConfig host_;
  CReServe reserve_;
  CReMapping remap_;
  CSelectConfig select_;
  CPortConfig portConfig_;
  CFrameSetup frameSetup_;
  QTreeWidget navTree_;
  QStringList settingsLog_;
  ChassisContext context_;
  // Built with the fixture, so boxes raised during SetUp are recorded too. Declared after the
  // dialogs, it is destroyed before them.
  ShownMessages messages_;
  QTemporaryDir dir_;
  int files_ = 0;
};

}  // namespace chassis_road_test
