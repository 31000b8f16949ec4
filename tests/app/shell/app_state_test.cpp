// Application state, shared records, string table and log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app_state.h"
#include "log.h"
#include "records.h"
#include "string_table.h"

namespace {

// Checks the application state, the port records, the string table and the line log against values
// written out by hand. The state tests copy arrays of atomics into plain vectors to compare them,
// and tell apart what construction sets from what initialisation resets. The record tests look at
// raw bytes and bit masks, so a change of member order, packing or byte order shows up. The string
// tests cover lookup, splitting, missing numbers and colon spacing, and count warnings through a
// message handler they install and take out again. The log tests inject a fixed or counting clock
// so that prefixes are predictable, then compare the stored lines with those the signal delivered,
// also with several threads writing.
template <std::size_t N>
std::vector<bool> Flags(const std::array<std::atomic<bool>, N>& flags) {
  std::vector<bool> out;
  for (const auto& f : flags) out.push_back(f.load());
  return out;
}

// Loads the elements one after another, so the result is no snapshot of the array as a whole and
// means something only while no other thread writes. The element type carries over to the vector:
// lineRate has to be compared with a vector of std::int32_t.
template <typename T, std::size_t N>
std::vector<T> Values(const std::array<std::atomic<T>, N>& values) {
  std::vector<T> out;
  for (const auto& v : values) out.push_back(v.load());
  return out;
}

// Only index 7 is off. TestPage::CongestionControl has to name that index, since the
// initialisation test expects that flag to be false after comparing the whole array with this one.
const std::vector<bool> kSevenTestsEnabled{true, true, true, true, true, true, true, false};

// ---------------------------------------------------------------------------
// AppState

TEST(AppStateTest, DefaultsBeforeInitialisation) {
  // InitialiseAppState is not called here, so these are the values construction alone gives. They
  // can differ from the initialised ones: layoutGrowX is 0 here and 59 after initialisation.
  AppState s;
  // Tester and mode.
  EXPECT_TRUE(s.connected);
  EXPECT_FALSE(s.deviceReady);
  EXPECT_TRUE(s.modeText.isEmpty());
  EXPECT_TRUE(s.modelText.isEmpty());
  EXPECT_TRUE(s.moduleText.isEmpty());
  EXPECT_EQ(s.linkCodeA, 0);
  EXPECT_EQ(s.linkCodeB, 0);
  EXPECT_EQ(Flags(s.txEndSeen), (std::vector<bool>{false, false}));
  EXPECT_EQ(Values(s.lineRate), (std::vector<std::int32_t>{125000000, 125000000}));
  EXPECT_EQ(Values(s.trialGap), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(Values(s.trialRate), (std::vector<double>{0.0, 0.0}));
  // Demo mode uses 0 as a chassis number, so the starting value has to be something else.
  EXPECT_EQ(s.chassisNumber, -1);
  // Tests and runs.
  EXPECT_EQ(Flags(s.testEnabled), kSevenTestsEnabled);
  EXPECT_EQ(Flags(s.testHasResults), std::vector<bool>(8, false));
  EXPECT_FALSE(s.testRunning);
  EXPECT_FALSE(s.runActive);
  EXPECT_EQ(s.direction, 0);
  // Empty braces make an array of zeros, so this compares every element with 0, as do the next two
  // lines.
  EXPECT_EQ(s.meshedPortCount, (std::array<std::int32_t, 3>{}));
  EXPECT_EQ(s.usedPortCount, (std::array<std::int32_t, 7>{}));
  EXPECT_EQ(s.classPortsAvailable, (std::array<std::int32_t, 8>{}));
  EXPECT_EQ(Values(s.runCounters), std::vector<std::int32_t>(8, 0));
  EXPECT_EQ(Values(s.runValues), std::vector<std::int32_t>(7, 0));
  EXPECT_EQ(Flags(s.reserveFlags), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(s.localTime.year, 1970);
  // Shell.
  EXPECT_EQ(s.titleText, "Orvix-2889 v1.0b016");
  EXPECT_TRUE(s.messageText.isEmpty());
  EXPECT_EQ(s.dutName, "New_DUT_Device");
  EXPECT_EQ(s.testerName, "NewTester");
  EXPECT_TRUE(s.mainDescription.isEmpty() && s.note1.isEmpty() && s.note2.isEmpty());
  EXPECT_EQ(s.uiLanguage, 0);
  EXPECT_EQ(s.storedLanguage, 0);
  EXPECT_FALSE(s.languageInitDone);
  EXPECT_EQ(s.currentPageId, 0);
  EXPECT_EQ(s.hiddenTreeItemData, 0);
  EXPECT_EQ(s.layoutGrowX, 0);
  EXPECT_EQ(s.layoutGrowY, 0);
  EXPECT_EQ(s.lastClientWidth, 792);
  EXPECT_EQ(s.lastClientHeight, 513);
  EXPECT_FALSE(s.logVisible || s.closeWithoutPrompt || s.startupAnswered ||
               s.startupExitChosen);
  EXPECT_TRUE(s.reportFolder.isEmpty() && s.reportFolderChoice.isEmpty() &&
              s.lastReportFile.isEmpty());
  EXPECT_FALSE(IsDemoMode(s));
}

// Everything written as a run would leave it; initialisation restores its own
// values and leaves every other field alone.
TEST(AppStateTest, InitialiseRestoresItsValuesAndNothingElse) {
  AppState s;
  // Each field the initialisation resets first gets a value other than the one expected
  // afterwards. A field it skipped would keep the value from here and fail below.
  s.localTime = LocalTimeRecord{2024, 5, 3, 17, 12, 30, 45, 999};
  s.reserveFlags[0] = true;
  s.reserveFlags[1] = false;
  s.reserveFlags[2] = true;
  s.usedPortCount.fill(4);
  s.classPortsAvailable.fill(9);
  s.dutName = "Switch-7";
  s.testerName = "Bench";
  for (int p = 0; p < 2; ++p) {
    s.trialGap[p] = 12.5;
    s.trialRate[p] = 14880.0;
    s.txEndSeen[p] = true;
    s.lineRate[p] = 12500000;
  }
  s.chassisNumber = 3;
  for (auto& c : s.runCounters) c = 77;
  for (auto& v : s.runValues) v = 88;
  s.layoutGrowX = 300;
  s.layoutGrowY = 120;
  // All off except CongestionControl is the exact inverse of kSevenTestsEnabled, so all eight
  // flags have to be rewritten to pass.
  for (auto& e : s.testEnabled) e = false;
  s.testEnabled[TestPage::CongestionControl] = true;
  s.titleText = "changed";
  // Fields the initialisation does not own.
  s.connected = false;
  // These values also differ from the constructed defaults. An initialisation that put a whole
  // fresh state in place would therefore fail, just as one that cleared a single field too many.
  s.modeText = "DEMO";
  s.testHasResults[TestTab::Forwarding] = true;
  s.direction = 1;
  s.meshedPortCount = {5, 6, 7};
  s.lastClientWidth = 1000;
  s.reportFolder = "/tmp/reports/";
  s.mainDescription = "lab switch";

  InitialiseAppState(s);

  EXPECT_EQ(s.localTime, LocalTimeRecord{});
  EXPECT_EQ(s.localTime.year, 1970);
  EXPECT_EQ(Flags(s.reserveFlags), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(s.usedPortCount, (std::array<std::int32_t, 7>{}));
  EXPECT_EQ(s.classPortsAvailable, (std::array<std::int32_t, 8>{}));
  EXPECT_EQ(s.dutName, "New_DUT_Device");
  EXPECT_EQ(s.testerName, "NewTester");
  EXPECT_EQ(Values(s.trialGap), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(Values(s.trialRate), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(Flags(s.txEndSeen), (std::vector<bool>{false, false}));
  EXPECT_EQ(Values(s.lineRate), (std::vector<std::int32_t>{125000000, 125000000}));
  EXPECT_EQ(s.chassisNumber, -1);
  EXPECT_EQ(Values(s.runCounters), std::vector<std::int32_t>(8, 0));
  EXPECT_EQ(Values(s.runValues), std::vector<std::int32_t>(7, 0));
  // Of the fields checked in this test, this is the one whose initialised value differs from its
  // constructed one, 59 against 0. It shows that the function writes values of its own.
  EXPECT_EQ(s.layoutGrowX, 59);
  EXPECT_EQ(s.layoutGrowY, 0);
  EXPECT_EQ(Flags(s.testEnabled), kSevenTestsEnabled);
  // The array comparison proves that one flag is off; this line ties that position to the
  // enumerator.
  EXPECT_FALSE(s.testEnabled[TestPage::CongestionControl]);
  EXPECT_EQ(s.titleText, "Orvix-2889 v1.0b016");

  EXPECT_FALSE(s.connected);
  EXPECT_EQ(s.modeText, "DEMO");
  EXPECT_TRUE(s.testHasResults[TestTab::Forwarding]);
  EXPECT_EQ(s.direction, 1);
  EXPECT_EQ(s.meshedPortCount, (std::array<std::int32_t, 3>{5, 6, 7}));
  EXPECT_EQ(s.lastClientWidth, 1000);
  EXPECT_EQ(s.reportFolder, "/tmp/reports/");
  EXPECT_EQ(s.mainDescription, "lab switch");
}

TEST(AppStateTest, DemoModeUsesChassisZero) {
  AppState s;
  // Initialisation has to come before EnterDemoMode: it sets chassisNumber to -1 and would undo
  // the 0 expected below.
  InitialiseAppState(s);
  // Construction leaves connected true and the initialisation does not touch it. Without this line
  // the check below would pass even if EnterDemoMode never set it.
  s.connected = false;
  EnterDemoMode(s);
  EXPECT_EQ(s.modeText, "DEMO");
  EXPECT_EQ(s.moduleText, "ZyTarn-301C");
  EXPECT_EQ(s.chassisNumber, 0);
  EXPECT_TRUE(s.connected);
  EXPECT_TRUE(s.deviceReady);
  EXPECT_TRUE(IsDemoMode(s));
}

// Four threads ask for the object at about the same time, so its creation may be contended if
// nothing has used it before. The addresses are compared after the joins, which make the writes to
// seen visible here.
TEST(AppStateTest, TheGlobalStateIsOneObjectForEveryThread) {
  AppState* seen[4] = {};
  std::vector<std::thread> threads;
  // The lambda's reference is bound to the array element, not to a loop variable that ends with
  // the iteration. Each thread writes its own element, so no lock is needed.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &appState(); });
  for (auto& t : threads) t.join();
  for (AppState* p : seen) EXPECT_EQ(p, &appState());
}

// Flags written by a device thread while the GUI thread polls them.
TEST(AppStateTest, FlagsAreSharedSafelyBetweenThreads) {
  AppState s;
  std::thread device([&s] {
    for (int i = 0; i < 10000; ++i) s.linkCodeA = static_cast<std::int16_t>(i % 16);
    // The flag is stored after the last code. A reader that sees it true can therefore rely on
    // linkCodeA holding its final value.
    s.txEndSeen[1] = true;
  });
  // The loop may run no times at all if the device thread finishes first, so the final value is
  // checked separately after the join: 9999 = 624 * 16 + 15, which gives 15.
  while (!s.txEndSeen[1]) {
    const auto code = s.linkCodeA.load();
    ASSERT_GE(code, 0);
    ASSERT_LT(code, 16);
  }
  device.join();
  EXPECT_EQ(s.linkCodeA, 9999 % 16);
}

// ---------------------------------------------------------------------------
// Records

template <typename T>
std::vector<std::uint8_t> Bytes(const T& record) {
  // Copies the object as it lies in memory, padding included, so T has to be trivially copyable.
  // Records that own strings or vectors must not be passed.
  std::vector<std::uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &record, sizeof(T));
  return out;
}

// Reads four bytes, lowest first: 0D 0C 0B 0A gives 0x0A0B0C0D. The top byte is widened to
// unsigned before the shift, because 0x80 or more shifted by 24 as an int would reach the sign
// bit. The caller has to keep at + 3 inside the vector, as the index is not checked.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The offsets pinned here are 0 and 4 for the two ports, 44 for values[0], 96 to 143 for the
// twelve stream integers and 172 for tailValues[1], in 176 bytes. Adding, resizing or reordering a
// member breaks them.
TEST(RecordsTest, PortPairRecordLayout) {
  PortPairRecord r;
  auto zero = Bytes(r);
  EXPECT_EQ(zero.size(), 176u);
  EXPECT_EQ(zero, std::vector<std::uint8_t>(176, 0)) << "a new record is all zero";

  r.source = {0x0102, 3, 4};
  r.destination = {0x0506, 7, 8};
  r.values[0] = 1.0;
  // Twelve different numbers, so two swapped fields cannot cancel out. The pointers below list the
  // fields in the order they must have in memory.
  const std::int32_t stream[12] = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112};
  std::int32_t* fields[12] = {&r.StreamID,     &r.ThisIndex,       &r.NextIndex,
                              &r.EndIndex,     &r.pkt_division,    &r.pkt_group_total,
                              &r.pkt_group_this, &r.check_BiDirect, &r.groupIndex,
                              &r.streamBase,   &r.receiverCount,   &r.entryIndex};
  for (int i = 0; i < 12; ++i) *fields[i] = stream[i];
  r.tailValues[1] = 0x0A0B0C0D;
  const auto b = Bytes(r);

  // The 16-bit chassis numbers lie low byte first, so 0x0102 appears as 02 01. The expected bytes
  // hold on a little-endian machine.
  EXPECT_EQ((std::vector<std::uint8_t>(b.begin(), b.begin() + 8)),
            (std::vector<std::uint8_t>{0x02, 0x01, 3, 4, 0x06, 0x05, 7, 8}));
  double first = 0;
  // Offset 44 is not a multiple of 8, so the double is copied out instead of being read through a
  // cast pointer.
  std::memcpy(&first, b.data() + 44, sizeof first);
  EXPECT_EQ(first, 1.0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Le32(b, 96 + 4 * i), static_cast<std::uint32_t>(stream[i]));
  EXPECT_EQ(Le32(b, 172), 0x0A0B0C0Du);
  // The first and last bytes of the gaps 8 to 43, 76 to 95 and 144 to 167. A field that grew or
  // slid into a gap would leave a non-zero byte at an edge.
  for (std::size_t at : {8u, 43u, 76u, 95u, 144u, 167u}) EXPECT_EQ(b[at], 0) << "reserved byte " << at;
}

TEST(RecordsTest, PortEntryIsFivePackedBytes) {
  std::vector<PortEntry> list{{0x0201, 5, 6, 'B'}, {1, 2, 3, '4'}};
  const auto b = Bytes(list[0]);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{0x01, 0x02, 5, 6, 'B'}));
  // Elements of a vector sit at odd addresses; reading them must still work.
  const std::uint16_t chassis = list[1].chassis;  // a copy: the member is unaligned
  EXPECT_EQ(chassis, 1);
  // The result is an index into the list, or -1 if no entry matches. Chassis, board and port are
  // the key; the fourth member takes no part.
  EXPECT_EQ(FindPort(list, 1, 2, 3), 1);
  EXPECT_EQ(FindPort(list, 1, 2, 4), -1);
}

TEST(RecordsTest, LockPortMasksBitPerBoardAndPort) {
  struct Case {
    int board, port, word;
    std::uint32_t bit;
  };
  // Each word holds four boards of eight ports, starting at board 2. The word is (board - 2) / 4
  // and the bit is (board - 2) % 4 * 8 + port - 1. Board 9, port 4 gives word 7 / 4 = 1 and bit 3
  // * 8 + 3 = 27, which is 0x08000000.
  const Case cases[] = {
      {2, 1, 0, 0x00000001}, {3, 1, 0, 0x00000100}, {5, 8, 0, 0x80000000},
      {6, 1, 1, 0x00000001}, {9, 4, 1, 0x08000000}, {10, 2, 2, 0x00000002},
      {14, 1, 3, 0x00000001}, {17, 8, 3, 0x80000000},
  };
  for (const auto& c : cases) {
    LockPortMasks m;
    ASSERT_TRUE(m.Set(c.board, c.port)) << c.board << "/" << c.port;
    // All four words are compared, so a bit that also landed in another word is caught.
    for (int w = 0; w < 4; ++w)
      EXPECT_EQ(m.words[w], w == c.word ? c.bit : 0u) << c.board << "/" << c.port << " word " << w;
    EXPECT_TRUE(m.Test(c.board, c.port));
    EXPECT_TRUE(m.Clear(c.board, c.port));
    EXPECT_TRUE(m.Empty());
  }
  // A second port in the same word must be added to the first: bit 0 for board 2 and bit 8 for
  // board 3 together give 0x101.
  LockPortMasks both;
  both.Set(2, 1);
  both.Set(3, 1);
  EXPECT_EQ(both.words[0], 0x00000101u);

  // Boards run from 2 to 17 and ports from 1 to 8. Without the range check, board 18 would index a
  // fifth word, and board 2, port 9 would set bit 8, which belongs to board 3, port 1.
  const std::pair<int, int> outside[] = {{1, 1}, {18, 1}, {2, 0}, {2, 9}, {-3, 1}};
  for (auto [board, port] : outside) {
    LockPortMasks m;
    EXPECT_FALSE(m.Set(board, port)) << board << "/" << port;
    EXPECT_FALSE(m.Test(board, port));
    EXPECT_TRUE(m.Empty());
  }
}

TEST(RecordsTest, ChassisPortRecordCopiesOwnTheirTexts) {
  ChassisPortRecord a;
  EXPECT_TRUE(a.portText.isEmpty() && a.SMAC.isEmpty() && a.aliasText.isEmpty());
  a.Chassis_ID = 1;
  a.Board_ID = 4;
  a.Port_ID = 2;
  a.portText = "1-4-2";
  a.SMAC = "00-22-33-44-55-66";
  a.aliasText = "uplink";
  a.flags[PortFlag::IsLocked] = 1;
  a.values[3] = 1500.0;

  ChassisPortRecord b = a;
  // QString copies share their buffer until one of them is written to. Changing a character,
  // appending and clearing are three ways to write, and none may reach the texts of a.
  b.portText[0] = QLatin1Char('9');
  b.SMAC.append("-77");
  b.aliasText.clear();
  b.flags[PortFlag::IsLocked] = 0;

  EXPECT_EQ(a.portText, "1-4-2");
  EXPECT_EQ(a.SMAC, "00-22-33-44-55-66");
  EXPECT_EQ(a.aliasText, "uplink");
  EXPECT_EQ(a.flags[PortFlag::IsLocked], 1);
  EXPECT_EQ(b.portText, "9-4-2");
  EXPECT_EQ(b.values[3], 1500.0);

  std::vector<ChassisPortRecord> table{b, a, a};
  // The changed copy b still matches although its portText now reads 9-4-2, so the search goes by
  // the ID members and not by the text.
  EXPECT_EQ(FindPort(table, 1, 4, 2), 0) << "the first equal entry wins";
  EXPECT_EQ(FindPort(table, 1, 4, 3), -1);
}

TEST(RecordsTest, MainDialogRecordsStartEmpty) {
  MainDialogRecords r;
  EXPECT_TRUE(r.PortTable.empty() && r.ConfiguredPorts.empty() && r.RunPortTable.empty());
  EXPECT_TRUE(r.HostPairList.empty());
  for (int t = 0; t < kTestCount; ++t)
    EXPECT_TRUE(r.TestPairLists[t].empty() && r.LoadedPairLists[t].empty());
  EXPECT_TRUE(r.MonitorPortLists[0].empty() && r.MonitorPortLists[1].empty());
  EXPECT_TRUE(r.RemapPortListA.empty() && r.RemapPortListB.empty() && r.PortsToRemap.empty() &&
              r.SelectedPortEntries.empty() && r.ReservationTreePorts.empty() &&
              r.RemapCandidates.empty() && r.ForwardingResultRecords.empty());
}

// ---------------------------------------------------------------------------
// String table

TEST(StringTableTest, SampleTexts) {
  // Texts are compared character for character: the leading blank of 3112, the trailing blank of
  // 3090 and the carriage return in 3150 all count.
  const std::pair<int, const char*> cases[] = {
      {3000, "Reconnect"},
      {3014, "Error Filtering"},
      {3021, "Congestion Control"},
      {3071, "provide test for the benchmarking of local area network (LAN) switching devices."},
      {3090, "Set Report Save Path to... "},
      {3112, " Frame Size"},
      {3125, "Time\nElapsed"},
      {3141, "Tester Name :"},
      {3150, " Wait for Read\r Counter (Secs)"},
      {3151, "Learning Setup"},
      {3202, "All unsaved data will be lost!\nClick YES to quit Orvix-2889 and lose all your "
             "unsaved data, or click NO to cancel."},
      {3207, "The change you made is applied."},
      {3208, "Only ONE application software can be executed at the same time.\nPlease close the "
             "application software you're running now."},
      {3210, "The device is disconnected!"},
      {3251, "Only 20 Frame Sizes can be added"},
      {3260, "All tests completed. Click \"OK\" to view test result and report."},
      {3269, "Avaliable 1G-Cooper ports on the Chassis are not enough !\n"},
      {3276, "Binary Search: Frame Size changes according to the test results (Pass/Fail) and "
             "the settings you made here."},
      {32788, "Run \n Run"},
  };
  for (const auto& [id, text] : cases) {
    EXPECT_TRUE(HasStr(id)) << id;
    EXPECT_EQ(Str(id), QString::fromUtf8(text)) << id;
  }
}

TEST(StringTableTest, EveryEntryIsInItsRangesAndNotEmpty) {
  // A number inside these ranges need not have an entry: 3007, 3152 and 3214 are in range, yet the
  // test of missing numbers expects no text for them.
  auto inRange = [](int id) {
    return (id >= 3000 && id <= 3152) || (id >= 3200 && id <= 3214) ||
           (id >= 3250 && id <= 3278) || (id >= 32782 && id <= 32792);
  };
  int previous = 0;
  for (const auto& e : EnglishStringTable()) {
    EXPECT_TRUE(inRange(e.id)) << e.id;
    EXPECT_FALSE(e.text.empty()) << e.id;
    // Strictly rising numbers mean that the table is sorted and holds no number twice.
    EXPECT_GT(e.id, previous);
    previous = e.id;
  }
  // The loop above visits only entries that exist and would not notice an absent one, so the eight
  // test names are asked for by number.
  for (int id = 3014; id <= 3021; ++id) EXPECT_TRUE(HasStr(id)) << "test name " << id;
}

TEST(StringTableTest, CommandStringsSplitIntoLabelAndToolTip) {
  const struct {
    int id;
    const char* label;
    const char* toolTip;
  } cases[] = {
      {32782, "Reconnect", "Reconnect"},
      {32785, "Port Config", "Port Config"},
      {32786, "Configuration Setting", "Configuration Setting"},
      {32787, "Report", "Report"},
      {32788, "Run", "Run"},
      {32789, "Stop", "Stop"},
      {32790, "Load Saved Configuration", "Load Saved Configuration"},
      {32791, "Save Current Configuration", "Save Current Configuration"},
      {32792, "Save Report", "Save Report"},
  };
  for (const auto& c : cases) {
    // The blanks around the line feed are dropped as well: 32788 is stored as "Run \n Run" and
    // gives "Run" for both parts.
    const CommandText t = CommandStr(c.id);
    EXPECT_EQ(t.label, c.label) << c.id;
    EXPECT_EQ(t.toolTip, c.toolTip) << c.id;
  }
  // Only the first line feed splits; a text without one has no tool-tip.
  const CommandText two = SplitCommandText("Label\nTip line\nmore");
  EXPECT_EQ(two.label, "Label");
  EXPECT_EQ(two.toolTip, "Tip line\nmore");
  const CommandText none = SplitCommandText("Only label");
  EXPECT_EQ(none.label, "Only label");
  EXPECT_TRUE(none.toolTip.isEmpty());
}

// Qt takes a plain function as message handler, which cannot capture anything, so the count has to
// live outside the test. It is atomic because Qt may call the handler from any thread.
std::atomic<int> g_missingWarnings{0};
// Counts only warnings that mention the string table. It passes nothing on, so other Qt messages
// are swallowed while it is installed.
void CountMissing(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtWarningMsg && message.contains("string table")) ++g_missingWarnings;
}

TEST(StringTableTest, MissingNumbersGiveEmptyTextAndWarnOnce) {
  // The former handler is kept and put back at the end; otherwise the messages of later tests
  // would disappear into the counter.
  const auto previous = qInstallMessageHandler(CountMissing);
  // A mix of numbers outside the ranges, such as 2999 and 32793, and of gaps within them, such as
  // 3007 and 32783.
  const int missing[] = {0, -1, 2999, 3007, 3152, 3201, 3214, 3277, 32783, 32784, 32793, 65535};
  for (int id : missing) {
    g_missingWarnings = 0;
    EXPECT_FALSE(HasStr(id)) << id;
    EXPECT_TRUE(Str(id).isEmpty()) << id;
    EXPECT_TRUE(Str(id).isEmpty()) << id;
    const CommandText t = CommandStr(id);
    EXPECT_TRUE(t.label.isEmpty() && t.toolTip.isEmpty()) << id;
    // One HasStr, two Str and one CommandStr call together give a single warning. What was already
    // warned about is remembered across calls, so an earlier test in the same process should not
    // look these numbers up.
    EXPECT_EQ(g_missingWarnings, 1) << id;
  }
  g_missingWarnings = 0;
  EXPECT_FALSE(Str(3000).isEmpty());
  EXPECT_EQ(g_missingWarnings, 0);
  qInstallMessageHandler(previous);
}

// Chinese and Japanese write the full-width colon "：" without the blanks of
// the English form; their brackets, values' colons and any text without
// Chinese or Japanese letters stay as they are.
TEST(StringTableTest, ChineseAndJapaneseTextsTakeTheirColon) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"最短等待时间\u00A0:", u"最短等待时间："},
      {u"介质类型等待超时 :", u"介质类型等待超时："},
      {u"メモ #1 :", u"メモ #1："},
      {u"基准测试 : 错误帧过滤 ( CRC 错误 )  试验 : 1  重复 : 1  持续时间 : 1.0000 秒",
       u"基准测试：错误帧过滤 ( CRC 错误 )  试验：1  重复：1  持续时间：1.0000 秒"},
      {u"ポート A->ポート B : 12 パケット", u"ポート A->ポート B：12 パケット"},
      {u"显示错误类型：", u"显示错误类型："},
      // Brackets stay the half-width ones of the catalogues.
      {u"CRC 込みのフレームサイズ (バイト)", u"CRC 込みのフレームサイズ (バイト)"},
      {u"フレームサイズ\n( 60 \uFF5E 2036 )", u"フレームサイズ\n( 60 \uFF5E 2036 )"},
      // Values: a time, a web address.
      {u"开始时间 : 12:30:05", u"开始时间：12:30:05"},
      {u"网站 : https://example.com", u"网站：https://example.com"},
      // English stays.
      {u"Minimum Waiting Time\u00A0:", u"Minimum Waiting Time\u00A0:"},
      {u"Benchmark : Error Filtering ( CRC Error )  Trial : 1", u"Benchmark : Error Filtering ( CRC Error )  Trial : 1"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(LanguagePunctuation(QString::fromUtf16(text)), QString::fromUtf16(expected))
        << QString::fromUtf16(text).toStdString();
}

// ---------------------------------------------------------------------------
// Log

TEST(LogTest, PrefixIsTheLocalTimeOfTheClock) {
  const struct {
    QTime time;
    const char* line;
  } cases[] = {
      {QTime(0, 0, 0), "00:00:00: Orvix-2889 v1.0b016"},
      {QTime(9, 5, 7), "09:05:07: Orvix-2889 v1.0b016"},
      {QTime(23, 59, 59, 999), "23:59:59: Orvix-2889 v1.0b016"},
  };
  for (const auto& c : cases) {
    // The clock refers to c, which outlives the log made in the same iteration. Milliseconds are
    // cut off, not rounded: 23:59:59.999 still gives 23:59:59.
    LogModel log([&c] { return c.time; });
    QStringList signalled;
    // With no receiver object the slot runs directly inside AppendLine, so signalled is complete
    // as soon as that call returns.
    QObject::connect(&log, &LogModel::lineAppended,
                     [&signalled](const QString& line) { signalled.append(line); });
    log.AppendLine("Orvix-2889 v1.0b016");
    EXPECT_EQ(log.Lines(), QStringList{c.line});
    EXPECT_EQ(signalled, QStringList{c.line});
  }
}

TEST(LogTest, KeepsEveryLineInOrderAndSurvivesABrokenClock) {
  int second = 0;
  // Each reading moves the clock on by one second. The prefixes 00, 01 and 02 therefore also show
  // that the clock is read exactly once for each line.
  LogModel log([&second] { return QTime(12, 0, second++); });
  log.AppendLine("first");
  // An empty text still makes a line that holds just the prefix, and the text after it with a line
  // feed stays one entry with one prefix.
  log.AppendLine(QString());
  log.AppendLine("ZyTarn-301\nsecond line");
  EXPECT_EQ(log.Lines(), (QStringList{"12:00:00: first", "12:00:01: ",
                                      "12:00:02: ZyTarn-301\nsecond line"}));
  // A default QTime is invalid and would format to an empty string; the log writes 00:00:00 in its
  // place, so the prefix keeps its width.
  log.SetClock([] { return QTime(); });
  log.AppendLine("x");
  EXPECT_EQ(log.Lines().last(), "00:00:00: x");
  EXPECT_EQ(log.LineCount(), 4);
  // Without an injected clock the wall clock gives a well-formed prefix.
  LogModel wall;
  wall.AppendLine("now");
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d: now$").match(wall.Lines()[0]).hasMatch());
}

TEST(LogTest, ASlotMayLogAgain) {
  LogModel log([] { return QTime(1, 2, 3); });
  // The slot calls AppendLine while the outer call is still emitting, so the log's lock must let
  // the same thread in again. The first line is stored before the signal goes out, hence "call"
  // before "echo". The endsWith test stops the slot from answering its own line for ever.
  QObject::connect(&log, &LogModel::lineAppended, [&log](const QString& line) {
    if (!line.endsWith("echo")) log.AppendLine("echo");
  });
  log.AppendLine("call");
  EXPECT_EQ(log.Lines(), (QStringList{"01:02:03: call", "01:02:03: echo"}));
}

TEST(LogTest, LinesFromSeveralThreadsStayWhole) {
  // The pattern below takes a single digit as thread number, so more than ten threads would no
  // longer match.
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  LogModel log([] { return QTime(9, 5, 7); });
  // Eight threads append to this list with no lock of its own. Emitting after the log's lock is
  // released would make this a data race and could break the order compared below.
  QStringList signalled;  // the slot runs under the log's lock
  QObject::connect(&log, &LogModel::lineAppended,
                   [&signalled](const QString& line) { signalled.append(line); });
  const QString payload(200, QLatin1Char('x'));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        log.AppendLine(QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(payload));
    });
  for (auto& th : threads) th.join();

  const QStringList lines = log.Lines();
  ASSERT_EQ(lines.size(), kThreads * kLines);
  EXPECT_EQ(signalled, lines) << "signals come in the order of the lines";
  const QRegularExpression shape("^09:05:07: thread (\\d) line (\\d+) x{200}$");
  // Lines of different threads may interleave freely, but within one thread the numbers must run
  // 0, 1, 2 and so on. Each slot holds the number expected next from that thread and ends at 400,
  // so a lost or doubled line shows.
  std::vector<int> next(kThreads, 0);
  for (const QString& line : lines) {
    const auto m = shape.match(line);
    ASSERT_TRUE(m.hasMatch()) << line.left(60).toStdString();
    const int t = m.captured(1).toInt();
    EXPECT_EQ(m.captured(2).toInt(), next[t]) << "thread " << t << " out of order";
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST(LogTest, QueuedReceiverGetsTheLinesOnItsOwnThread) {
  // QCoreApplication keeps references to argc and argv, so both have to outlive it. The
  // application object is needed for queued calls to be delivered.
  int argc = 1;
  char name[] = "app_state";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  LogModel log([] { return QTime(23, 59, 59); });
  // Belongs to the thread that creates it, which is the test's own. As the context of the queued
  // connection it decides where the lambda runs, so received needs no lock.
  QObject receiver;
  QStringList received;
  bool onReceiverThread = true;
  QObject::connect(
      &log, &LogModel::lineAppended, &receiver,
      [&](const QString& line) {
        onReceiverThread = onReceiverThread && QThread::currentThread() == receiver.thread();
        received.append(line);
      },
      Qt::QueuedConnection);

  std::thread worker([&log] {
    for (int i = 0; i < 3; ++i) log.AppendLine(QStringLiteral("run %1").arg(i));
  });
  worker.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The worker has been joined, so its three calls are already queued, but none runs until events
  // are processed here. The deadline turns a lost signal into a failed comparison instead of a
  // hang.
  while (received.size() < 3 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  // This check also backs the next one: onReceiverThread starts true and would stay so if the slot
  // never ran.
  EXPECT_EQ(received, (QStringList{"23:59:59: run 0", "23:59:59: run 1", "23:59:59: run 2"}));
  EXPECT_TRUE(onReceiverThread);
}

}  // namespace
