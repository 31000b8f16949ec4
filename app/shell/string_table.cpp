/*
 * Turns numeric string ids into display texts, trying the replaceable language table first and
 * then the English array compiled into the program. The English array is constant and sorted, so
 * it is searched without a lock. The language table is shared between threads behind a mutex and
 * handed out as a shared pointer, so a reader can finish with its table even if a switch comes in
 * between. Texts already returned are not updated by a switch; callers have to ask again. The text
 * helpers for joining words, adapting colons and splitting command strings work on their arguments
 * alone.
 */
#include "string_table.h"

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

namespace {

// Texts stand exactly as the program shows them, blanks and spelling included.
constexpr StringTableEntry kEnglish[] = {
    {3000, u"Reconnect"},
    {3001, u"Load"},
    {3002, u"Save Config"},
    {3003, u"Port Config"},
    {3004, u"Config Setting"},
    {3005, u"Report"},
    {3006, u"System Information"},
    {3008, u"Frame Setup"},
    {3012, u"Module Information"},
    {3013, u"Reset"},
    {3014, u"Error Filtering"},
    {3015, u"Forwarding"},
    {3016, u"Broadcast Forwarding"},
    {3017, u"Broadcast Latency"},
    {3018, u"Forward Pressure"},
    {3019, u"Address Learning"},
    {3020, u"Address Caching"},
    {3021, u"Congestion Control"},
    {3022, u"Test Setup"},
    {3023, u"Duration (Secs)"},
    {3024, u"Number of Trials"},
    {3025, u"Learning Mode"},
    {3026, u"Frame Size with CRC (Bytes)"},
    {3027, u"Frame Error Type"},
    {3028, u"Size"},
    {3029, u"Over Size"},
    {3030, u"Under Size"},
    {3031, u"CRC Error"},
    {3032, u"Alignment Error"},
    {3034, u"Bi-Direction"},
    {3035, u"Starting from"},
    {3036, u"Stopping at"},
    {3038, u"Frame Size Step"},
    {3039, u"Percentage Step(%)"},
    {3040, u"Source Ports"},
    {3041, u"Destination Ports"},
    {3042, u"Custom"},
    {3043, u"Max. Throughput Approaching Method"},
    {3044, u"Step Up"},
    {3045, u"Binary Search"},
    {3046, u"Frame Loss"},
    {3047, u"Throughput"},
    {3048, u"Acceptable Frame Loss(Packets)"},
    {3049, u"Resolution(%)"},
    {3051, u"Description"},
    {3052, u"Edit..."},
    {3053, u"Traffic Loading (%)"},
    {3054, u"Inter Frame Gap(IFG)"},
    {3055, u"Gap Time"},
    {3056, u"bits"},
    {3057, u"Initial"},
    {3058, u"Min"},
    {3059, u"Max"},
    {3061, u"Aging Time (Secs)"},
    {3062, u"Number of Address"},
    {3063, u"Address Learning Rate (Frames/Sec)"},
    {3064, u"Traffic Distribution"},
    {3065, u"Monitor Port"},
    {3066, u"Learning Rate"},
    {3067, u"Transmitter"},
    {3068, u"UnCongested"},
    {3069, u"Congested"},
    {3070, u"Receiver"},
    {3071, u"provide test for the benchmarking of local area network (LAN) switching devices."},
    {3072, u"Determine the behavior of the DUT under error or abnormal frame conditions."},
    {3073, u"Determine the throughput, frame loss and forwarding rates of DUT/SUTs offered traffics."},
    {3074, u"Determine the throughput and latency of the DUT when forwarding broadcast traffic."},
    {3075, u"Determine the latency of the DUT when forwarding broadcast traffic."},
    {3076, u"The Forward Pressure test overloads a DUT/SUT port and measures the output for forward pressure."},
    {3077, u"Determine the rate of address learning of a LAN switching device."},
    {3078, u"Determine the address caching capacity of a LAN switching device."},
    {3080, u"Connected"},
    {3082, u"Disconnected"},
    {3084, u"Auto-Negotiation"},
    {3085, u"Minimum Waiting Time"},
    {3086, u"Media Type Waiting Timeout"},
    {3087, u"Load Config"},
    {3088, u"Port Configuration"},
    {3089, u"Test Configuration"},
    {3090, u"Set Report Save Path to... "},
    {3091, u"Please choose the file path for Report Auto Save."},
    {3092, u"File Path:"},
    {3093, u"Change"},
    {3094, u"Apply"},
    {3095, u"Cancel"},
    {3096, u"Close"},
    {3097, u"Counter"},
    {3098, u"Model"},
    {3099, u"Agent"},
    {3100, u"Hardware"},
    {3101, u"Firmware"},
    {3104, u"Version"},
    {3105, u"Manufacture Date"},
    {3110, u"Type"},
    {3111, u"About"},
    {3112, u" Frame Size"},
    {3113, u"Frame Sizes"},
    {3114, u"Sort"},
    {3115, u"Ascending"},
    {3116, u"Descending"},
    {3117, u"Move"},
    {3118, u"Up"},
    {3119, u"Down"},
    {3120, u"First"},
    {3121, u"Last"},
    {3122, u"Add"},
    {3123, u"Remove"},
    {3124, u"Default"},
    {3125, u"Time\nElapsed"},
    {3126, u"Payload"},
    {3127, u"Format"},
    {3128, u"OK"},
    {3129, u"Port"},
    {3130, u"Port No."},
    {3131, u"Speed"},
    {3132, u"Duplex"},
    {3133, u"Flow Control"},
    {3136, u"Save Report"},
    {3137, u"Protocol"},
    {3138, u"Enable"},
    {3139, u"Priority"},
    {3140, u"DUT Information"},
    {3141, u"Tester Name :"},
    {3142, u"DUT Name :"},
    {3143, u"Main Description :"},
    {3144, u"Note"},
    {3145, u"Delay Time After Learning"},
    {3146, u"Frame Count"},
    {3147, u"Frame Gap"},
    {3148, u"Sec."},
    {3149, u"bit-time"},
    {3150, u" Wait for Read\r Counter (Secs)"},
    {3151, u"Learning Setup"},
    {3202, u"All unsaved data will be lost!\nClick YES to quit Orvix-2889 and lose all your unsaved data, or click NO to cancel."},
    {3204, u"Do you want to load default configuration?"},
    {3205, u"Load configuration successfully!"},
    {3206, u"Save complete!"},
    {3207, u"The change you made is applied."},
    {3208, u"Only ONE application software can be executed at the same time.\nPlease close the application software you're running now."},
    {3209, u"Reconnect Fail!"},
    {3210, u"The device is disconnected!"},
    {3211, u"Connection has been re-established!"},
    {3250, u"Fail to create process"},
    {3251, u"Only 20 Frame Sizes can be added"},
    {3253, u"Enter the frame sizes"},
    {3255, u"System Link Down! Please check system connection status before performing test"},
    {3256, u"No test subject has been assigned!\nPlease assign test subjects before running test!"},
    {3257, u"Media type change fail!Do you want continue?"},
    {3259, u"All unsaved Configuration will be lost! \nClick YES to Start New Configuration and lost all your unsaved data, or click NO to cancel."},
    {3260, u"All tests completed. Click \"OK\" to view test result and report."},
    {3261, u"Tests are interrupted. All running tests are stopped."},
    {3265, u"Please Select at least Two ports to Run the RFC-2889-Test"},
    {3266, u"Reserving port will be cancel! Press Yes to cancel this page, or click NO to continute Reserve port.\nThere will be no ports to use if you don't reserve any port ports"},
    {3267, u"Lock Failed! Please make sure Zyserver is opened"},
    {3268, u"Available Ports on the Chassis are not enough !"},
    {3269, u"Avaliable 1G-Cooper ports on the Chassis are not enough !\n"},
    {3270, u"Avaliable 1G-Fiber ports on the Chassis are not enough !\n"},
    {3271, u"Avaliable 100M-Cooper ports on the Chassis are not enough !\n"},
    {3272, u"Avaliable 100M-Fiber ports on the Chassis are not enough !\n"},
    {3273, u"Avaliable 100M-Fiber(POF) ports on the Chassis are not enough !\n"},
    {3274, u"Avaliable 10G-Fiber ports on the Chassis are not enough !\n"},
    {3275, u"Step Up: Frame Size increases in a step-by-step manner according to the settings you made here."},
    {3276, u"Binary Search: Frame Size changes according to the test results (Pass/Fail) and the settings you made here."},
    {32782, u"Reconnect \n Reconnect"},
    {32785, u"Port Config \n Port Config"},
    {32786, u"Configuration Setting \n Configuration Setting"},
    {32787, u"Report \n Report"},
    {32788, u"Run \n Run"},
    {32789, u"Stop \n Stop"},
    {32790, u"Load Saved Configuration \n Load Saved Configuration"},
    {32791, u"Save Current Configuration \n Save Current Configuration"},
    {32792, u"Save Report \n Save Report"},
};

// Compares each id with the one before it. Because the test is >=, a single pass finds both a
// wrong order and a duplicate: 3006 followed by 3008 passes, 3006 followed by 3006 does not.
constexpr bool SortedUnique() {
  for (std::size_t i = 1; i < std::size(kEnglish); ++i)
    if (kEnglish[i - 1].id >= kEnglish[i].id) return false;
  return true;
}
// `Find` searches by halving and would miss entries in an unsorted table, so an entry added out of
// place has to stop the build.
static_assert(SortedUnique(), "string table ids must be ascending and unique");

// Binary search over the English array. The pointer leads into static storage and stays valid for
// the whole run; it is null when the array lacks the id.
const StringTableEntry* Find(int id) {
  const auto* end = std::end(kEnglish);
  const auto* it = std::lower_bound(std::begin(kEnglish), end, id,
                                    [](const StringTableEntry& e, int key) { return e.id < key; });
  // `lower_bound` yields the first entry whose id is not below the one sought, which need not be a
  // match: 3007 lands on 3008. For an id above 32792 it yields the end, which must not be read, so
  // that test comes first.
  return it != end && it->id == id ? it : nullptr;
}

// The set of reported ids lives as long as the program and is not cleared by a language switch, so
// a label that is redrawn often cannot flood the log.
void WarnMissingOnce(int id) {
  static std::mutex mutex;
  static std::set<int> reported;
  {
    std::lock_guard lock(mutex);
    // `insert` tells whether the id was new, so checking and recording are one step under the lock
    // and two threads that miss the same id produce one warning.
    if (!reported.insert(id).second) return;
  }
  // Written after the lock is released: `qWarning` may call an installed message handler, and one
  // that looked up another missing text would come back for the same mutex.
  qWarning("string table: no text for id %d", id);
}

// The current language's table. Readers take a reference under the lock and
// look up outside it; a switch replaces the whole table.
std::mutex g_languageMutex;
// Null means that English is current. The table is const, so several readers can search it at once
// without holding the lock.
std::shared_ptr<const LanguageStrings> g_language;

// Returns a copy of the pointer, which keeps this table alive for the caller; a replaced table is
// freed when its last holder lets go.
std::shared_ptr<const LanguageStrings> CurrentLanguage() {
  std::lock_guard lock(g_languageMutex);
  return g_language;
}

// Passes the length explicitly and copies the characters into a QString of its own.
QString EnglishText(const StringTableEntry& entry) {
  return QString::fromUtf16(entry.text.data(), static_cast<qsizetype>(entry.text.size()));
}

}  // namespace

std::span<const StringTableEntry> EnglishStringTable() { return kEnglish; }

QString Str(int id) {
  // `language` must stay in scope until the text is copied out, as the iterator points into the
  // table it holds.
  if (const auto language = CurrentLanguage()) {
    const auto it = language->constFind(id);
    // An entry that is present but empty counts as found: it is returned as it is, without falling
    // back on English.
    if (it != language->cend()) return *it;
  }
  if (const auto* entry = Find(id)) return EnglishText(*entry);
  WarnMissingOnce(id);
  return {};
}

namespace {

// A letter of a word that Chinese and Japanese write with no blank before or
// after the next word: a Chinese character (kanji) or katakana, the long
// vowel mark of katakana words ("カウンター") included.
bool IsWrittenTogether(QChar c) {
  // Unicode assigns this mark to the common script rather than to katakana, so the script test
  // alone would miss it.
  constexpr char16_t kProlongedSoundMark = u'\u30FC';
  const QChar::Script script = c.script();
  return script == QChar::Script_Han || script == QChar::Script_Katakana || c == QChar(kProlongedSoundMark);
}

}  // namespace

QString JoinWords(const QString& first, const QString& second, const QString& blank) {
  // The emptiness tests come first because `back` and `front` need at least one character. A
  // `blank` with visible characters, such as " / ", is kept even between Chinese words; only pure
  // white space is dropped.
  const bool together = !first.isEmpty() && !second.isEmpty() && blank.trimmed().isEmpty() &&
                        IsWrittenTogether(first.back()) && IsWrittenTogether(second.front());
  return together ? first + second : first + blank + second;
}

namespace {

bool IsChineseOrJapaneseLetter(QChar c) {
  const QChar::Script script = c.script();
  return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana;
}

// The blanks that the English form keeps about a colon.
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QChar(0x00A0); }

}  // namespace

// Works in one pass, removing blanks before a colon from the output and skipping those after it in
// the input. For "基准测试 : 1" the first blank is copied, then chopped when the colon arrives; the
// full-width colon is added, the second blank is skipped and "1" follows.
QString LanguagePunctuation(const QString& text) {
  if (std::none_of(text.cbegin(), text.cend(), IsChineseOrJapaneseLetter)) return text;
  QString out;
  // The result is never longer than the input, since a colon becomes one character and blanks are
  // only dropped.
  out.reserve(text.size());
  for (qsizetype at = 0; at < text.size(); ++at) {
    const QChar c = text[at];
    if (c != QLatin1Char(':')) {
      out += c;
      continue;
    }
    // A value's colon stays: a time (12:30:05), "://".
    const QChar next = at + 1 < text.size() ? text[at + 1] : QChar();
    // Both digits must touch the colon: "12:30" keeps it, "12: 30" does not. At the end of the
    // text `next` is a null character, which is no digit.
    const bool inValue = at > 0 && text[at - 1].isDigit() && next.isDigit();
    const bool url = next == QLatin1Char('/') && at + 2 < text.size() && text[at + 2] == QLatin1Char('/');
    if (inValue || url) {
      out += c;
      continue;
    }
    while (!out.isEmpty() && IsBlank(out.back())) out.chop(1);
    out += QChar(0xFF1A);
    while (at + 1 < text.size() && IsBlank(text[at + 1])) ++at;
  }
  return out;
}

// Does not log a miss, so it can probe for an id without using up the one warning `Str` gives.
bool HasStr(int id) {
  if (Find(id)) return true;
  const auto language = CurrentLanguage();
  return language && language->contains(id);
}

// A miss yields an empty text without a warning.
QString EnglishStr(int id) {
  const auto* entry = Find(id);
  return entry ? EnglishText(*entry) : QString();
}

void SetLanguageStrings(LanguageStrings texts) {
  // Built before the lock is taken, so readers do not wait while the table is set up. An empty
  // table becomes null, which sends `Str` straight to English.
  auto table = texts.isEmpty() ? nullptr : std::make_shared<const LanguageStrings>(std::move(texts));
  std::lock_guard lock(g_languageMutex);
  g_language = std::move(table);
}

CommandText SplitCommandText(const QString& text) {
  const qsizetype feed = text.indexOf(QLatin1Char('\n'));
  // Only a missing line feed ends here; one at position 0 goes on and gives an empty label.
  if (feed < 0) return {text.trimmed(), QString()};
  // "Run \n Run" gives "Run" and "Run". Further line feeds inside the second part stay in the
  // tool-tip.
  return {text.left(feed).trimmed(), text.mid(feed + 1).trimmed()};
}

// Splits whichever text `Str` picks, so a translated command string needs its own line feed to
// have a tool-tip. An unknown id gives two empty parts.
CommandText CommandStr(int id) { return SplitCommandText(Str(id)); }
