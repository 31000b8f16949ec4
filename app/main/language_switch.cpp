#include "language_switch.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringDecoder>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QTranslator>
#include <QTreeWidget>

#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "app_state.h"
#include "controls.h"
#include "main_dialog.h"
#include "program_settings.h"
#include "text_fitting.h"
#include "translation.h"

// ---------------------------------------------------------------------------
// Menu 129 and the language files

namespace {

constexpr MenuTextEntry kMainMenu[] = {
    {"File", "&File"},
    {"32772", "Load default configuration"},
    {"32773", "Load saved configuration"},
    {"32774", "Save current configuration"},
    {"32794", "Set Report Save Path to..."},
    {"32797", "Report Folder"},
    {"32796", "Latest Report"},
    {"32775", "Exit"},
    {"View", "&View"},
    {"32795", "Module Information"},
    {"32798", "DUT Information"},
    {"Languages", "&Languages"},
    {"32778", "English"},
    {"32779", "Simplified Chinese"},
    {"32800", "Japanese"},
    {"Help", "&Help"},
    {"32780", "About..."},
    {"32799", "System Requirements"},
    {"32781", "Quelvar Web"},
};

// Larger files are not language files of this program.
constexpr qint64 kMaxLanguageFileSize = 1 << 20;
constexpr int kMaxStringId = 65535;

std::mutex g_folderMutex;
QString g_folder;

const MenuTextEntry* FindMenuEntry(QStringView key) {
  for (const MenuTextEntry& entry : kMainMenu)
    if (key == QLatin1String(entry.key)) return &entry;
  return nullptr;
}

const MenuTextEntry* FindMenuEntry(const char* key) { return FindMenuEntry(QString::fromLatin1(key)); }

// Undoes the escapes \n, \r, \t and \\; nothing on an unknown escape or a
// backslash at the end.
std::optional<QString> Unescape(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\\')) {
      out += c;
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i].unicode()) {
      case 'n': out += QLatin1Char('\n'); break;
      case 'r': out += QLatin1Char('\r'); break;
      case 't': out += QLatin1Char('\t'); break;
      case '\\': out += QLatin1Char('\\'); break;
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::span<const MenuTextEntry> MainMenuEnglishTexts() { return kMainMenu; }

LanguageFile ParseLanguageFile(const QByteArray& data, const QString& name, const LanguageReport& report) {
  LanguageFile file;
  auto skip = [&](int lineNumber, const char* why) {
    if (report) report(QStringLiteral("%1 line %2: %3; line skipped").arg(name).arg(lineNumber).arg(QLatin1String(why)));
  };
  const QList<QByteArray> lines = data.split('\n');
  for (qsizetype index = 0; index < lines.size(); ++index) {
    const int lineNumber = int(index) + 1;
    QByteArray bytes = lines[index];
    if (bytes.endsWith('\r')) bytes.chop(1);
    if (index == 0 && bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString line = decoder(bytes);
    if (decoder.hasError()) {
      skip(lineNumber, "not UTF-8 text");
      continue;
    }
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0) {
      skip(lineNumber, "no key=text");
      continue;
    }
    const QStringView key = QStringView(line).left(equals);
    const std::optional<QString> text = Unescape(QStringView(line).mid(equals + 1));
    if (!text) {
      skip(lineNumber, "unknown escape (only \\n, \\r, \\t and \\\\)");
      continue;
    }
    if (key.startsWith(QLatin1String("menu."))) {
      const QStringView menuKey = key.mid(5);
      if (!FindMenuEntry(menuKey)) {
        skip(lineNumber, "unknown menu key");
        continue;
      }
      if (file.menu.contains(menuKey.toString())) {
        skip(lineNumber, "menu key given twice");
        continue;
      }
      file.menu.insert(menuKey.toString(), *text);
      continue;
    }
    bool isNumber = false;
    const int id = key.toInt(&isNumber, 10);
    // Digits only: no sign, blanks or leading zeros.
    const bool plainDigits = isNumber && key == QString::number(id);
    if (!plainDigits || id < 1 || id > kMaxStringId) {
      skip(lineNumber, "key is neither a string id nor menu.<key>");
      continue;
    }
    if (file.strings.contains(id)) {
      skip(lineNumber, "string id given twice");
      continue;
    }
    file.strings.insert(id, *text);
  }
  return file;
}

std::optional<LanguageFile> ReadLanguageFile(const QString& path, const LanguageReport& report) {
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kMaxLanguageFileSize) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray data = file.read(kMaxLanguageFileSize + 1);
  if (file.error() != QFileDevice::NoError || data.size() > kMaxLanguageFileSize) return std::nullopt;
  return ParseLanguageFile(data, info.fileName(), report);
}

void LanguageResources::SetFolder(const QString& folder) {
  std::lock_guard lock(g_folderMutex);
  g_folder = folder;
}

QString LanguageResources::Folder() {
  {
    std::lock_guard lock(g_folderMutex);
    if (!g_folder.isEmpty()) return g_folder;
  }
  return QCoreApplication::applicationDirPath() + QStringLiteral("/lang");
}

QString LanguageResources::LibraryName(int libraryType) {
  switch (libraryType) {
    case LanguageLibrary::ChineseGB: return QStringLiteral("ParlanceGB");
    case LanguageLibrary::Japanese: return QStringLiteral("ParlanceJP");
    case LanguageLibrary::ChineseBig5: return QStringLiteral("ParlanceBig5");
    case LanguageLibrary::Korean: return QStringLiteral("ParlanceKR");
    default: return {};
  }
}

QString LanguageResources::FilePath(int libraryType) {
  const QString name = LibraryName(libraryType);
  if (name.isEmpty()) return {};
  // Only this absolute place; never a search path.
  return QDir(Folder()).absoluteFilePath(name + QStringLiteral(".txt"));
}

int LanguageResources::Select(int libraryType, const LanguageReport& report) {
  current_.reset();
  currentType_ = LanguageLibrary::English;
  const QString path = FilePath(libraryType);
  if (!path.isEmpty()) {
    std::shared_ptr<const LanguageFile>& slot = slots_[libraryType];
    if (!slot) {
      if (std::optional<LanguageFile> loaded = ReadLanguageFile(path, report))
        slot = std::make_shared<const LanguageFile>(std::move(*loaded));
      else
        qWarning("language file %s cannot be read; English stays in use", qPrintable(path));
    }
    if (slot) {
      current_ = slot;
      currentType_ = libraryType;
    }
  }
  SetLanguageStrings(current_ ? current_->strings : LanguageStrings());
  return currentType_;
}

QString LanguageResources::MenuText(const char* key) const {
  if (current_) {
    const auto it = current_->menu.constFind(QString::fromLatin1(key));
    if (it != current_->menu.cend()) return *it;
  }
  const MenuTextEntry* entry = FindMenuEntry(key);
  return entry ? QString::fromLatin1(entry->english) : QString();
}

QString MainMenuText(const LanguageResources* languages, const char* key) {
  if (languages) return languages->MenuText(key);
  const MenuTextEntry* entry = FindMenuEntry(key);
  return entry ? QString::fromLatin1(entry->english) : QString();
}

// ---------------------------------------------------------------------------
// Re-labelling by window and control id

namespace {

constexpr int kMainWindow = COrvix2889_TestDlg::kTemplate;
// Control id that stands for the window's own caption.
constexpr int kCaption = 0;

// A text as the string table builds it: prefix + first + middle + second +
// suffix, where a string id of 0 adds nothing (and neither does its middle).
struct TextSpec {
  const char16_t* prefix = u"";
  int first = 0;
  const char16_t* middle = u"";
  int second = 0;
  const char16_t* suffix = u"";
  // A suffix that the catalogues translate, after `suffix`.
  TrKey translatedSuffix{nullptr, nullptr};
};

constexpr TextSpec S(int id) { return {u"", id, u"", 0, u""}; }
constexpr TextSpec After(int id, const char16_t* suffix) { return {u"", id, u"", 0, suffix}; }
constexpr TextSpec Before(const char16_t* prefix, int id) { return {prefix, id, u"", 0, u""}; }
constexpr TextSpec Join(int first, const char16_t* middle, int second) { return {u"", first, middle, second, u""}; }
constexpr TextSpec AfterTr(int id, TrKey suffix) { return {u"", id, u"", 0, u"", suffix}; }
// A whole text from the catalogues, where a language puts the words of a
// composed text in another order ("Enable VLAN", Japanese "VLAN を有効にする").
constexpr TextSpec Whole(TrKey text) { return {u"", 0, u"", 0, u"", text}; }

QString Text(const TextSpec& spec) {
  QString text = QString::fromUtf16(spec.prefix);
  if (spec.first) text += Str(spec.first);
  if (spec.second) text = JoinWords(text, Str(spec.second), QString::fromUtf16(spec.middle));
  text += QString::fromUtf16(spec.suffix);
  if (spec.translatedSuffix.source) text += spec.translatedSuffix.Text();
  // The suffixes are written in English (" :"); the whole text takes the
  // colon of its language.
  return LanguagePunctuation(text);
}

struct RelabelRow {
  int window;
  int control;
  TextSpec text;
};

struct Target {
  int window;
  int control;
};

// Pages, custom frame-size dialogs and learning setup dialogs by the names
// the rows use.
namespace tpl {
constexpr int P1 = 140, P2 = 141, P3 = 155, P4 = 156, P5 = 142, P6 = 143, P7 = 144, P8 = 207;
constexpr int C2 = 165, C5 = 166, C6 = 167, C7 = 168, C8 = 208;
constexpr int L1 = 216, L2 = 217, L5 = 220, L6 = 221, L7 = 222, L8 = 223;
constexpr int kCustomSize[] = {C2, C5, C6, C7, C8};
constexpr int kLearning[] = {L1, L2, L5, L6, L7, L8};
}  // namespace tpl

// The fixed texts in the order the groups run: main window, dialogs, port
// configuration, test pages and their dialogs, about box, test configuration
// host, main window buttons and frame setup. The groups that depend on state
// are functions below.
const std::vector<RelabelRow>& FixedRows() {
  static const std::vector<RelabelRow> rows = [] {
    using namespace tpl;
    std::vector<RelabelRow> r;
    auto add = [&r](const TextSpec& text, std::initializer_list<Target> targets) {
      for (const Target& t : targets) r.push_back({t.window, t.control, text});
    };
    auto each = [&r](const TextSpec& text, std::span<const int> windows, int control) {
      for (int window : windows) r.push_back({window, control, text});
    };
    // Several texts to several controls of one window, paired in order.
    auto pairs = [&r](int window, std::initializer_list<TextSpec> texts, std::initializer_list<int> controls) {
      auto c = controls.begin();
      for (const TextSpec& text : texts) r.push_back({window, *c++, text});
    };

    // 1. Main window description.
    add(Before(u"Orvix-2889 ", 3071), {{kMainWindow, COrvix2889_TestDlg::kDescriptionText}});
    // 5. Module information.
    add(S(3012), {{206, kCaption}});
    add(S(3096), {{206, 1023}});
    // 6. Report folder.
    add(S(3090), {{205, kCaption}});
    pairs(205, {S(3091), S(3092), S(3093), S(3094), S(3095)}, {1151, 1152, 1023, 1034, 1064});
    // 7. Port configuration.
    // A no-break space keeps each colon with its word.
    pairs(138, {S(3084), After(3085, u"\u00A0:"), After(3086, u"\u00A0:")}, {1098, 1099, 1100});

    // 8. Test pages and their dialogs.
    add(S(3022), {{P1, 1229}, {P2, 1230}, {P3, 1231}, {P4, 1232}, {P5, 1233}, {P6, 1234}, {P7, 1235}, {P8, 1236}});
    add(S(3026), {{P1, 1244}, {P2, 1243}, {P3, 1242}, {P4, 1241}, {P5, 1240}, {P6, 1239}, {P7, 1238}, {P8, 1237}});
    add(S(3035), {{P2, 1198}, {P5, 1197}, {P6, 1196}, {P7, 1195}, {P8, 1194}});
    add(After(3035, u"(%)"), {{P1, 1185}, {P8, 1060}});
    add(S(3036), {{P2, 1199}, {P5, 1200}, {P6, 1201}, {P7, 1202}, {P8, 1203}});
    add(After(3036, u"(%)"), {{P1, 1190}, {P8, 1188}});
    add(S(3038), {{P2, 1208}, {P5, 1207}, {P6, 1206}, {P7, 1205}, {P8, 1204}});
    add(S(3039), {{P1, 1191}, {P8, 1062}});
    add(S(3023), {{P1, 1145}, {P2, 1146}, {P5, 1147}, {P6, 1150}, {P7, 1148}, {P8, 1149}});
    add(S(3024), {{P1, 1164}, {P2, 1165}, {P3, 1166}, {P4, 1167}, {P5, 1168}, {P6, 1169}, {P7, 1170}, {P8, 1171}});
    add(S(3150), {{P1, 1165}, {P2, 1166}, {P5, 1375}, {P6, 1372}, {P7, 1370}, {P8, 1369}});
    add(S(3001), {{P1, 1246}, {P2, 1247}, {P5, 1248}, {P6, 1249}, {P8, 1250}});
    add(S(3028), {{P1, 1182}, {P3, 1209}, {P4, 1210}});
    add(S(3029), {{P1, 1183}, {P1, 1022}});
    add(S(3030), {{P1, 1184}, {P1, 1026}});
    add(S(3031), {{P1, 1027}});
    add(S(3032), {{P1, 1024}});
    add(S(3027), {{P1, 1245}});
    add(S(3034), {{P1, 1034}, {P2, 1024}, {P5, 1024}, {P6, 1024}, {P7, 1024}});
    add(S(3043), {{P2, 1256}, {P5, 1255}});
    add(S(3044), {{P2, 1011}, {P5, 1011}});
    add(S(3045), {{P2, 1035}, {P5, 1035}});
    add(S(3046), {{P2, 1026}, {P5, 1026}});
    add(S(3047), {{P2, 1027}, {P5, 1027}});
    add(S(3051), {{P2, 1257}, {P5, 1258}});
    add(S(3048), {{P2, 1211}, {P5, 1212}});
    add(S(3049), {{P2, 1214}, {P5, 1213}});
    add(S(3275), {{P2, 1278}, {P5, 1279}});
    add(S(3276), {{P2, 1281}, {P5, 1280}});
    add(S(3053), {{P6, 1254}});
    pairs(P7, {S(3054), S(3055), S(3056)}, {1251, 1252, 1253});
    add(S(3061), {{P3, 1217}, {P4, 1218}});
    add(S(3064), {{P3, 1259}, {P4, 1260}});
    add(S(3065), {{P3, 1221}, {P4, 1220}});
    add(S(3062), {{P3, 1222}, {P4, 1261}});
    add(S(3063), {{P3, 1262}});
    add(S(3066), {{P4, 1219}});
    pairs(P3, {S(3057), S(3058), S(3059)}, {1223, 1226, 1227});
    pairs(P4, {S(3057), S(3058), S(3059)}, {1224, 1225, 1228});
    pairs(P8, {After(3067, u" 1"), After(3067, u" 2")}, {1172, 1173});
    pairs(P8, {Join(3068, u" ", 3070), Join(3069, u" ", 3070)}, {1174, 1175});
    add(S(3040), {{P1, 1264}, {P2, 1265}, {P3, 1266}, {P4, 1267}, {P5, 1268}, {P6, 1269}, {P7, 1270}});
    add(S(3041), {{P1, 1277}, {P2, 1276}, {P3, 1275}, {P4, 1274}, {P5, 1273}, {P6, 1272}, {P7, 1271}});
    constexpr int kCustomPages[] = {P2, P5, P6, P7, P8};
    each(S(3042), kCustomPages, 1022);
    each(S(3052), kCustomPages, 1034);
    add(S(3151), {{P1, 1336}, {P2, 1376}, {P5, 1374}, {P6, 1373}, {P7, 1371}, {P8, 1377}});
    each(S(3151), kLearning, kCaption);
    add(S(3025), {{L1, 1181}, {L2, 1180}, {L5, 1179}, {L6, 1178}, {L7, 1177}, {L8, 1176}});
    add(S(3145), {{L1, 1323}, {L2, 1324}, {L5, 1325}, {L6, 1326}, {L7, 1327}, {L8, 1328}});
    add(S(3146), {{L1, 1324}, {L2, 1337}, {L5, 1353}, {L6, 1357}, {L7, 1361}, {L8, 1365}});
    add(S(3147), {{L1, 1325}, {L2, 1338}, {L5, 1354}, {L6, 1358}, {L7, 1362}, {L8, 1366}});
    add(S(3148), {{L1, 1326}, {L2, 1340}, {L5, 1355}, {L6, 1359}, {L7, 1363}, {L8, 1367}});
    add(S(3149), {{L1, 1327}, {L2, 1339}, {L5, 1356}, {L6, 1360}, {L7, 1364}, {L8, 1368}});
    each(S(3124), kCustomSize, 1071);
    each(S(3124), kLearning, 1334);
    each(S(3095), kCustomSize, 1072);
    each(S(3095), kLearning, 1094);
    each(Join(3042, u"", 3112), kCustomSize, kCaption);
    add(S(3113), {{C2, 1287}, {C5, 1292}, {C6, 1293}, {C7, 1294}, {C8, 1295}});
    add(S(3114), {{C2, 1288}, {C5, 1296}, {C6, 1297}, {C7, 1298}, {C8, 1299}});
    add(S(3117), {{C2, 1289}, {C5, 1300}, {C6, 1301}, {C7, 1302}, {C8, 1303}});
    add(Join(3122, u" / ", 3123), {{C2, 1290}, {C5, 1304}, {C6, 1305}, {C7, 1306}, {C8, 1307}});
    // The range's sign is the one each script's fonts draw as a range.
    add(AfterTr(3112, TrText("CustomFrameSize", "\n( 60 ~ 2036 )")), {{C2, 1291}, {C5, 1308}, {C6, 1309}, {C7, 1310}, {C8, 1311}});
    for (int window : kCustomSize) {
      pairs(window, {S(3115), S(3116)}, {1023, 1034});
      pairs(window, {S(3118), S(3119), S(3120), S(3121)}, {1064, 1065, 1066, 1067});
      pairs(window, {S(3122), S(3123), S(3128)}, {1068, 1069, 1070});
    }

    // 10. About dialog.
    add(S(3111), {{154, kCaption}});
    add(S(3006), {{154, 1053}});
    // 13. DUT information (its grid follows below).
    add(S(3140), {{213, kCaption}});
    pairs(213, {S(3095), S(3128)}, {1315, 1314});
    // 14. Test configuration host.
    pairs(139, {S(3040), S(3041)}, {1095, 1096});
    add(After(3129, u" A"), {{139, 1011}, {139, 1013}});
    add(After(3129, u" B"), {{139, 1012}, {139, 1014}});
    // 15. Main window buttons and labels.
    pairs(kMainWindow, {S(3013), S(3125), S(3051)},
          {COrvix2889_TestDlg::kResetButton, COrvix2889_TestDlg::kClockLabel, COrvix2889_TestDlg::kDescriptionBox});
    // 16. Frame setup.
    pairs(146, {S(3137), Join(3137, u" ", 3127), Join(3137, u" ", 3110), Whole(TrText("FrameSetup", "Enable VLAN")),
                Before(u"VLAN ", 3139)},
          {1153, 1154, 1155, 1159, 1157});
    return r;
  }();
  return rows;
}

// Template windows carry their number as the object name; control ids are
// 1000 and above.
bool IsTemplateWindowName(const QString& name) {
  bool ok = false;
  const int id = name.toInt(&ok);
  return ok && id >= 100 && id < 300;
}

// The controls of one window by id: its descendants up to (not into) the
// windows nested in it, which own their controls themselves.
class WindowControls {
 public:
  WindowControls() = default;
  explicit WindowControls(QWidget* window) : window_(window) { Collect(window); }

  QWidget* Window() const { return window_; }
  QWidget* Find(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
  }
  template <typename T>
  T* First() const {
    for (QWidget* w : order_)
      if (auto* t = qobject_cast<T*>(w)) return t;
    return nullptr;
  }

 private:
  void Collect(QWidget* parent) {
    for (QObject* object : parent->children()) {
      auto* child = qobject_cast<QWidget*>(object);
      if (!child) continue;
      bool ok = false;
      const int id = child->objectName().toInt(&ok);
      if (ok) controls_.emplace(id, child);
      order_.push_back(child);
      if (!IsTemplateWindowName(child->objectName())) Collect(child);
    }
  }

  QWidget* window_ = nullptr;
  std::map<int, QWidget*> controls_;
  std::vector<QWidget*> order_;
};

// Finds the windows by template number once per re-labelling.
class WindowFinder {
 public:
  explicit WindowFinder(COrvix2889_TestDlg* main) : main_(main) {}

  const WindowControls& Window(int templateId) {
    auto it = windows_.find(templateId);
    if (it == windows_.end()) {
      QWidget* window = FindWindow(templateId);
      it = windows_.emplace(templateId, window ? WindowControls(window) : WindowControls()).first;
    }
    return it->second;
  }

  QWidget* Control(int templateId, int controlId) {
    if (templateId == kMainWindow)
      if (QWidget* own = main_->Control(controlId)) return own;
    return Window(templateId).Find(controlId);
  }

 private:
  QWidget* FindWindow(int templateId) const {
    const QString name = QString::number(templateId);
    if (main_->objectName() == name) return main_;
    if (auto* w = main_->findChild<QWidget*>(name)) return w;
    // Dialogs made without a parent; never another main window's.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->parentWidget() || top == main_ || qobject_cast<COrvix2889_TestDlg*>(top)) continue;
      if (top->objectName() == name) return top;
      if (auto* w = top->findChild<QWidget*>(name)) return w;
    }
    return nullptr;
  }

  COrvix2889_TestDlg* main_;
  std::map<int, WindowControls> windows_;
};

// Sets the text a control shows as its window text; the caption of a window.
void SetWindowText(QWidget* widget, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(widget))
    label->setText(LabelLines(text));
  else if (auto* button = qobject_cast<QAbstractButton*>(widget))
    button->setText(text);
  else if (auto* group = qobject_cast<QGroupBox*>(widget))
    group->setTitle(text);
  else if (auto* edit = qobject_cast<QLineEdit*>(widget))
    edit->setText(text);
  else if (auto* textEdit = qobject_cast<QTextEdit*>(widget))
    textEdit->setPlainText(text);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
    plain->setPlainText(text);
  else if (widget->isWindow())
    widget->setWindowTitle(text);
  else if (widget->metaObject()->indexOfProperty("text") >= 0)
    widget->setProperty("text", text);
}

// Loads the text into `AppState.messageText` and sets it on the control when
// the control exists.
void Apply(WindowFinder& finder, int window, int control, const TextSpec& spec) {
  AppState& state = appState();
  state.messageText = Text(spec);
  if (control == kCaption) {
    if (QWidget* w = finder.Window(window).Window()) w->setWindowTitle(state.messageText);
    return;
  }
  if (QWidget* w = finder.Control(window, control)) SetWindowText(w, state.messageText);
}

// Page header texts by `AppState.currentPageId` (1 to 11): title label 1076,
// description 1077, page title 1002; a text without an id leaves the control
// alone. Every test page is titled "Test Configuration", Address Learning and
// Address Caching as well: a switch made on them retitles them too.
struct PageHeader {
  TextSpec title;
  TextSpec description;
  TextSpec pageTitle;
};
constexpr TextSpec kNone{};
const PageHeader kPageHeaders[12] = {
    {},
    {kNone, kNone, S(3006)},
    {kNone, kNone, S(3088)},
    {kNone, Before(u"Orvix-2889 ", 3071), S(3089)},
    {S(3014), S(3072), S(3089)},
    {S(3015), S(3073), S(3089)},
    {S(3016), S(3074), S(3089)},
    {S(3017), S(3075), S(3089)},
    {S(3018), S(3076), S(3089)},
    {S(3019), S(3077), S(3089)},
    {S(3020), S(3078), S(3089)},
    {kNone, kNone, S(3008)},
};

bool IsSet(const TextSpec& spec) { return spec.first != 0; }

void RelabelPageHeader(WindowFinder& finder) {
  const int page = appState().currentPageId;
  if (page < 1 || page > 11) return;
  const PageHeader& header = kPageHeaders[page];
  const std::pair<int, const TextSpec*> parts[] = {{COrvix2889_TestDlg::kDescriptionTitle, &header.title},
                                                   {COrvix2889_TestDlg::kDescriptionText, &header.description},
                                                   {COrvix2889_TestDlg::kPageTitle, &header.pageTitle}};
  for (const auto& [control, spec] : parts)
    if (IsSet(*spec)) Apply(finder, kMainWindow, control, *spec);
}

// Tool bar button texts by index (separators count), and the tool-tips that
// come with the current string table.
constexpr std::pair<int, int> kToolBarTexts[] = {{0, 3000}, {2, 3087}, {3, 3002}, {4, 3136},
                                                  {6, 3003}, {7, 3004}, {9, 3005}};

void RelabelToolBar(QToolBar* bar) {
  if (!bar) return;
  const QList<QAction*> actions = bar->actions();
  for (const auto& [index, id] : kToolBarTexts) {
    if (index >= actions.size()) continue;
    appState().messageText = Str(id);
    QAction* action = actions[index];
    action->setText(appState().messageText);
    action->setToolTip(COrvix2889_TestDlg::ToolTipText(action->data().toInt()));
  }
}

void SetTabText(QWidget* tabs, int index, const QString& text) {
  if (auto* bar = qobject_cast<QTabBar*>(tabs)) {
    if (index < bar->count()) bar->setTabText(index, text);
  } else if (auto* widget = qobject_cast<QTabWidget*>(tabs)) {
    if (index < widget->count()) widget->setTabText(index, text);
  }
}

void RelabelTabs(WindowFinder& finder) {
  for (int window : {139, 157}) {
    QWidget* tabs = finder.Control(window, 1009);
    if (!tabs) continue;
    for (int i = 0; i < 7; ++i) SetTabText(tabs, i, appState().messageText = Str(3014 + i));
    if (window == 157) SetTabText(tabs, 7, appState().messageText = Str(3097));
  }
}

// Forwarding and Broadcast Forwarding: the range labels follow the page's
// own "Step Up" radio.
void RelabelStepUpLabels(WindowFinder& finder) {
  struct Page {
    int window;
    int start, stop, step;
  };
  for (const Page& p : {Page{tpl::P2, 1186, 1061, 1192}, Page{tpl::P5, 1187, 1189, 1193}}) {
    auto* radio = qobject_cast<QAbstractButton*>(finder.Control(p.window, 1011));
    if (!radio) continue;
    if (radio->isChecked()) {
      Apply(finder, p.window, p.start, After(3035, u"(%)"));
      Apply(finder, p.window, p.stop, After(3036, u"(%)"));
      Apply(finder, p.window, p.step, S(3039));
    } else {
      Apply(finder, p.window, p.start, S(3057));
      Apply(finder, p.window, p.stop, S(3059));
      Apply(finder, p.window, p.step, S(3058));
    }
  }
}

void RelabelPortGrid(WindowFinder& finder) {
  MyCug* grid = finder.Window(138).First<MyCug>();
  if (!grid) return;
  constexpr int kHeadings[] = {3130, 3131, 3132, 3133, 3126};
  for (int col = 0; col < 5; ++col) grid->QuickSetText(col, 0, appState().messageText = Str(kHeadings[col]));
  // The last heading has no number; it is set in the language of the other
  // five, not left for drawing to translate: the workbook copies the cells.
  if (grid->GetNumberCols() > 5)
    grid->QuickSetText(5, 0, appState().messageText = TrText("PortValues", "Auto-Negotiate").Text());
  grid->RedrawAll();
}

void RelabelDutGrid(WindowFinder& finder) {
  MyCug* grid = finder.Window(213).First<MyCug>();
  if (!grid) return;
  const TextSpec headings[] = {S(3141), S(3142), S(3143), After(3144, u" #1 :"), After(3144, u" #2 :")};
  for (int row = 0; row < 5; ++row) grid->QuickSetText(-1, row, appState().messageText = Text(headings[row]));
  grid->RedrawAll();
}

void RelabelConnection(WindowFinder& finder, bool reconnecting) {
  if (!reconnecting) {
    Apply(finder, kMainWindow, COrvix2889_TestDlg::kConnectionLabel, S(appState().connected ? 3080 : 3082));
    return;
  }
  if (QWidget* label = finder.Control(kMainWindow, COrvix2889_TestDlg::kConnectionLabel))
    SetWindowText(label, COrvix2889_TestDlg::ConnectingText());
}

// The text of a navigation item by its data and place; 0 leaves it alone.
// The hidden tree names only the five items below the root, by their place:
// their item data (0, and 1 for Report) are not the full tree's.
TextSpec NavItemText(const QTreeWidgetItem* item, bool hiddenTree) {
  const int data = item->data(0, Qt::UserRole).toInt();
  const QTreeWidgetItem* parent = item->parent();
  if (!parent) return kNone;  // the root is the tester's name
  const bool belowRoot = parent->parent() == nullptr;
  if (hiddenTree) {
    static constexpr int kCompactItems[] = {3006, 3088, 3089, 3008, 3005};
    const int place = parent->indexOfChild(const_cast<QTreeWidgetItem*>(item));
    if (!belowRoot || place < 0 || place >= int(std::size(kCompactItems))) return kNone;
    return S(kCompactItems[place]);
  }
  switch (data) {
    case COrvix2889_TestDlg::kNavSystem: return S(3006);
    case COrvix2889_TestDlg::kNavPortConfig:
      if (belowRoot) return S(3088);
      return After(3129, parent->indexOfChild(const_cast<QTreeWidgetItem*>(item)) == 0 ? u" A" : u" B");
    case COrvix2889_TestDlg::kNavTestConfig: return S(3089);
    case COrvix2889_TestDlg::kNavFrameSetup: return S(3008);
    case COrvix2889_TestDlg::kNavReport: return S(3005);
    default:
      if (data >= COrvix2889_TestDlg::kNavErrorFiltering && data <= COrvix2889_TestDlg::kNavAddressCaching)
        return S(3014 + data - COrvix2889_TestDlg::kNavErrorFiltering);
      return kNone;
  }
}

void RelabelTree(QTreeWidget* tree, bool hiddenTree) {
  if (!tree) return;
  // Only the texts change; the check boxes keep their state and the test
  // flags stay as they are.
  const QSignalBlocker block(tree);
  std::vector<QTreeWidgetItem*> pending;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) pending.push_back(tree->topLevelItem(i));
  while (!pending.empty()) {
    QTreeWidgetItem* item = pending.back();
    pending.pop_back();
    const TextSpec spec = NavItemText(item, hiddenTree);
    if (IsSet(spec)) item->setText(0, appState().messageText = Text(spec));
    for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
  }
  tree->viewport()->update();
}

// ---------------------------------------------------------------------------
// Fonts

// The fonts a language command sets. The faces of the program's Windows
// layouts are replaced by installed fonts that cover the script: Liberation
// Sans for Arial and MS Shell Dlg, Liberation Serif for Garamond, WenQuanYi
// Micro Hei for the Chinese texts and IPA P Gothic for the Japanese ones
// (MS PGothic, MS UI Gothic and, as no Mincho face is installed, MS PMincho).
struct LanguageFonts {
  const char* log;
  int languageValue;
  int libraryType;
  std::array<const char*, 3> headingFamilies;
  int headingHeight;
  std::array<const char*, 3> toolBarFamilies;
  double toolBarPoints;
  std::array<const char*, 3> labelFamilies;
  double labelPoints;
  // The face that draws the script wherever a Latin face comes first (the
  // substitute of every Latin face), so that every window draws the
  // script with a face made for it.
  const char* scriptFamily;
  // Qt's own catalogue (qtbase_<name>.qm) for the standard buttons and
  // dialogs; none for English.
  const char* qtCatalogue;
  // The language part of the program's own catalogues
  // (lang/orvix_<area>_<language>.qm); none for English.
  const char* programLanguage;
};

constexpr LanguageFonts kLanguages[3] = {
    {"Cnange Language English", 0, LanguageLibrary::English,
     {"Arial", "Liberation Sans", nullptr}, 15,
     {"Liberation Serif", "DejaVu Serif", nullptr}, 8,
     {"Liberation Sans", "DejaVu Sans", nullptr}, 8,
     nullptr, nullptr, nullptr},
    {"Cnange Language Chinese Simpilified", 1, LanguageLibrary::ChineseGB,
     {"Arial", "Liberation Sans", nullptr}, 15,
     {"WenQuanYi Micro Hei", nullptr, nullptr}, 8,
     {"Liberation Sans", nullptr, nullptr}, 8,
     "WenQuanYi Micro Hei", "qtbase_zh_CN", "zh_CN"},
    {"Cnange Language Japanese", 2, LanguageLibrary::Japanese,
     {"IPAPGothic", "IPAGothic", nullptr}, 11,
     {"IPAPGothic", "IPAGothic", nullptr}, 8.5,
     {"IPAPGothic", "IPAGothic", nullptr}, 8.5,
     "IPAPGothic", "qtbase_ja", "ja"},
};

QStringList Families(const std::array<const char*, 3>& names) {
  QStringList families;
  for (const char* name : names)
    if (name) families << QString::fromLatin1(name);
  return families;
}

// The windows are laid out in pixels at 96 dots per inch.
int PointsToPixels(double points) { return int(std::lround(points * 96.0 / 72.0)); }

QFont PointFont(const std::array<const char*, 3>& families, double points) {
  QFont font;
  font.setFamilies(Families(families));
  font.setPixelSize(PointsToPixels(points));
  return font;
}

// The about grid's side headings: the language's face and height, weight
// 900, made smaller only where a heading would not fit its cell.
void SetAboutHeadingFont(MyCug& grid, const LanguageFonts& fonts) {
  QFont font;
  font.setFamilies(Families(fonts.headingFamilies));
  font.setWeight(QFont::Black);
  const int margin = grid.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &grid);
  const int room = grid.GetSH_Width() - 2 * margin - 2;
  constexpr int kSmallestPixelSize = 8;
  for (int row = 0; row <= 12; ++row) {
    QTableWidgetItem* heading = row < grid.rowCount() ? grid.verticalHeaderItem(row) : nullptr;
    if (!heading) continue;
    int px = fonts.headingHeight;
    for (font.setPixelSize(px); px > kSmallestPixelSize; font.setPixelSize(--px))
      if (QFontMetrics(font).horizontalAdvance(heading->text()) <= room) break;
    heading->setFont(font);
  }
  grid.RedrawAll();
}

// The Latin faces that the program's windows, pictures and charts name, and
// the platform's face of Qt's own widgets ("Sans Serif").
constexpr const char* kLatinFaces[] = {"Arial",       "Times New Roman", "Liberation Sans", "Liberation Serif",
                                       "DejaVu Sans", "DejaVu Serif",    "Sans Serif"};

// Whether `family` is a face that a language names for its script (not one
// of the Latin faces).
bool IsScriptFace(const QString& family) {
  for (const char* latin : kLatinFaces)
    if (family.compare(QLatin1String(latin), Qt::CaseInsensitive) == 0) return false;
  for (const LanguageFonts& language : kLanguages) {
    if (!language.scriptFamily) continue;
    for (const auto* names : {&language.headingFamilies, &language.toolBarFamilies, &language.labelFamilies})
      for (const char* name : *names)
        if (name && family.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    if (family.compare(QLatin1String(language.scriptFamily), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// Every font draws the letters that its Latin faces lack in the script face
// of the language, whoever made the font and whenever (the windows' own
// fonts, the group titles that Qt's platform face draws, grid cells,
// pictures): each Latin face has the script face as its substitute, which
// Qt tries right after the font's own faces. A face that is only a name
// for another (Arial) has that face as its first substitute, so that it
// still draws the Latin letters. English has no substitutes: Qt chooses a
// face per letter as the system does.
void SubstituteScriptFace(const char* scriptFamily) {
  for (const char* face : kLatinFaces) QFont::removeSubstitutions(QString::fromLatin1(face));
  if (!scriptFamily) return;
  // Measured without substitutes and without the faces Qt found with them.
  QFont::cleanup();
  std::vector<std::pair<QString, QString>> drawnBy;
  for (const char* face : kLatinFaces) {
    const QString name = QString::fromLatin1(face);
    drawnBy.emplace_back(name, QFontInfo(QFont(name)).family());
  }
  for (const auto& [name, drawing] : drawnBy) {
    if (drawing.compare(name, Qt::CaseInsensitive) != 0) QFont::insertSubstitution(name, drawing);
    QFont::insertSubstitution(name, QString::fromLatin1(scriptFamily));
  }
}

// The language's faces in every window. Qt keeps the faces it found for a
// font for as long as the program runs, and takes a font whose faces
// differ only after the first for one that it has seen: a font that named
// the face of the language before would lend it to this one's texts (kana
// in the Chinese face after Chinese, Chinese in the Japanese face after
// Japanese), and the fitting would measure them so. So a font whose first
// face is a Latin one names no script face (the substitutes add it), the
// controls with a style sheet of their own (which Qt leaves out when the
// program's font changes) take their window's font again, and Qt's choices
// are dropped once every font is the language's, before any text is
// measured.
void UseLanguageFaces(const char* scriptFamily) {
  SubstituteScriptFace(scriptFamily);
  auto latinFirst = [](const QFont& font, QStringList* latin) {
    const QStringList families = font.families();
    if (families.isEmpty() || IsScriptFace(families.front())) return false;
    *latin = families;
    return latin->removeIf(IsScriptFace) > 0;
  };
  QStringList latin;
  for (QWidget* widget : QApplication::allWidgets()) {
    QFont font = widget->font();
    if (!widget->testAttribute(Qt::WA_SetFont) || !latinFirst(font, &latin)) continue;
    font.setFamilies(latin);
    widget->setFont(font);
  }
  QFont program = QApplication::font();
  if (latinFirst(program, &latin)) {
    program.setFamilies(latin);
    QApplication::setFont(program);
  }
  for (QWidget* widget : QApplication::allWidgets()) {
    if (widget->isWindow() || !widget->testAttribute(Qt::WA_StyleSheet) || widget->testAttribute(Qt::WA_SetFont))
      continue;
    QEvent change(QEvent::ApplicationFontChange);
    QCoreApplication::sendEvent(widget, &change);
  }
  QFont::cleanup();
}

// Qt's own texts (Yes and No, Cancel, the file dialogs) in the language of
// the program's texts, so that a message that says "click [Yes]" names the
// button the user sees. English needs no catalogue; a missing catalogue
// leaves Qt's texts in English.
void SelectQtCatalogue(const char* catalogue) {
  static QPointer<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed.data();
  }
  if (catalogue == nullptr || QCoreApplication::instance() == nullptr) return;
  // Owned by the application, which outlives every window.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QString::fromLatin1(catalogue), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(translator)) {
    installed = translator;
  } else {
    delete translator;
  }
}

// Qt's own formatting in the chosen language: the file dialogs' names of
// file types (the MIME database's translations), sizes and dates. English
// keeps the user's own English (or C) locale and otherwise takes US English.
// The program's own numbers are written with the C locale everywhere and
// never read this default.
QLocale UiLocale(int libraryType) {
  switch (libraryType) {
    case LanguageLibrary::ChineseGB: return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    case LanguageLibrary::Japanese: return QLocale(QLocale::Japanese, QLocale::Japan);
    default: {
      const QLocale system = QLocale::system();
      if (system.language() == QLocale::English || system.language() == QLocale::C) return system;
      return QLocale(QLocale::English, QLocale::UnitedStates);
    }
  }
}

}  // namespace

QStringList SelectProgramCatalogues(const QString& language) {
  static std::vector<QPointer<QTranslator>> installed;
  for (const QPointer<QTranslator>& translator : installed) {
    if (!translator) continue;
    QCoreApplication::removeTranslator(translator);
    delete translator.data();
  }
  installed.clear();
  QStringList loaded;
  if (language.isEmpty() || QCoreApplication::instance() == nullptr) return loaded;
  // Only the program's own folder, by absolute path; never a search path.
  const QDir folder(LanguageResources::Folder());
  const QStringList names = folder.entryList({QStringLiteral("orvix_*_%1.qm").arg(language)}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    const QString path = folder.absoluteFilePath(name);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(path) && QCoreApplication::installTranslator(translator)) {
      installed.emplace_back(translator);
      loaded << path;
    } else {
      qWarning("catalogue %s cannot be read; its texts stay in English", qPrintable(path));
      delete translator;
    }
  }
  return loaded;
}

namespace {

constexpr std::pair<int, int> kFrameSizeLabels[] = {{165, 1291}, {166, 1308}, {167, 1309}, {168, 1310}, {208, 1311}};

}  // namespace

// ---------------------------------------------------------------------------
// The language commands

namespace {

void RunLanguageCommand(COrvix2889_TestDlg& dlg, const LanguageFonts& language);

}  // namespace

void COrvix2889_TestDlg::OnLanguageEnglish() { RunLanguageCommand(*this, kLanguages[0]); }
void COrvix2889_TestDlg::OnLanguageChinese() { RunLanguageCommand(*this, kLanguages[1]); }
void COrvix2889_TestDlg::OnLanguageJapanese() { RunLanguageCommand(*this, kLanguages[2]); }

namespace {

void RunLanguageCommand(COrvix2889_TestDlg& dlg, const LanguageFonts& language) {
  AppState& state = appState();
  const int clientHeight = dlg.ClientHeight();
  // Before the main window is initialised there is no log to write to.
  if (state.languageInitDone) dlg.AppendLog(QString::fromLatin1(language.log));
  state.uiLanguage = state.languageInitDone ? language.languageValue : state.storedLanguage;
  // A failed write changes nothing for this run.
  WriteLanguageSetting(std::uint8_t(state.uiLanguage));
  // Every text is measured and fitted in the language's faces, the menu's
  // too: a shown menu bar measures its items as the new menu is added to it
  // and keeps those sizes.
  UseLanguageFaces(language.scriptFamily);
  dlg.SelectLanguageResources(language.libraryType);
  // Both text sources change before any text is set again: some numbered
  // rows end in a text of the catalogues.
  SelectQtCatalogue(language.qtCatalogue);
  QLocale::setDefault(UiLocale(language.libraryType));
  SelectProgramCatalogues(language.programLanguage ? QString::fromLatin1(language.programLanguage) : QString());
  if (state.languageInitDone) dlg.RelabelAllPages();

  SetAboutHeadingFont(dlg.m_about.m_grid, language);
  const QFont labelFont = PointFont(language.labelFamilies, language.labelPoints);
  if (state.languageInitDone) {
    WindowFinder finder(&dlg);
    for (const auto& [window, control] : kFrameSizeLabels)
      if (QWidget* label = finder.Control(window, control)) label->setFont(labelFont);
  }
  if (QToolBar* bar = dlg.MainToolBar()) {
    const QFont barFont = PointFont(language.toolBarFamilies, language.toolBarPoints);
    bar->setFont(barFont);
    // The bar's style sheet keeps its buttons from taking the bar's font.
    for (QAction* action : bar->actions())
      if (QWidget* button = bar->widgetForAction(action)) button->setFont(barFont);
    if (language.libraryType == LanguageLibrary::English) bar->setIconSize(QSize(16, 16));
    bar->update();
  }
  // Every widget relabels itself now, from both text sources, in the
  // language's fonts.
  if (state.languageInitDone) RelabelAllWindows();

  // The pages keep their room under a menu bar of another height, as at a
  // start in the language.
  if (state.languageInitDone) dlg.KeepClientHeight(clientHeight);

  // The check mark follows the language at once, not only when the menu opens.
  const std::pair<int, int> checks[] = {{COrvix2889_TestDlg::kCmdEnglish, 0},
                                        {COrvix2889_TestDlg::kCmdChinese, 1},
                                        {COrvix2889_TestDlg::kCmdJapanese, 2}};
  for (const auto& [command, value] : checks)
    if (QAction* action = dlg.CommandAction(command)) action->setChecked(state.uiLanguage == value);
}

}  // namespace

void COrvix2889_TestDlg::SelectLanguageResources(int libraryType) {
  if (!m_languages) m_languages = std::make_unique<LanguageResources>();
  m_resourceType = m_languages->Select(libraryType, [this](const QString& line) { AppendLog(line); });
  // Before initialisation the window has no menu yet: it is built later
  // from the texts chosen here.
  if (appState().languageInitDone) CreateMenus();
  update();
}

void COrvix2889_TestDlg::RelabelAllPages() {
  WindowFinder finder(this);
  const std::vector<RelabelRow>& rows = FixedRows();
  auto runRows = [&](auto first, auto last) {
    for (auto it = first; it != last; ++it) Apply(finder, it->window, it->control, it->text);
  };
  // The fixed rows are kept in group order; the state-dependent groups run
  // between them at their places.
  auto groupEnd = [&rows](int window, int control) {
    for (auto it = rows.begin(); it != rows.end(); ++it)
      if (it->window == window && it->control == control) return it + 1;
    return rows.end();
  };
  const auto afterMainDescription = groupEnd(kMainWindow, kDescriptionText);
  const auto afterTestPages = groupEnd(tpl::C8, 1070);
  const auto afterAboutDialog = groupEnd(154, 1053);
  const auto afterDutDialog = groupEnd(213, 1314);

  runRows(rows.begin(), afterMainDescription);                    // 1
  RelabelPageHeader(finder);                                      // 2
  RelabelToolBar(MainToolBar());                                  // 3
  m_foreword.RelabelToolTips();
  RelabelTabs(finder);                                            // 4
  runRows(afterMainDescription, afterTestPages);                  // 5 to 8
  RelabelStepUpLabels(finder);                                    // 9
  runRows(afterTestPages, afterAboutDialog);                      // 10
  m_system.RelabelHeadings();                                     // 11
  m_about.RelabelHeadings();
  m_about.m_grid.RedrawAll();
  RelabelPortGrid(finder);                                        // 12
  runRows(afterAboutDialog, afterDutDialog);                      // 13
  RelabelDutGrid(finder);
  runRows(afterDutDialog, rows.end());                            // 14 to 16
  RelabelConnection(finder, Reconnecting());                      // 17
  RelabelTree(m_navTree, false);                                  // 18
  RelabelTree(m_hiddenTree, true);
}
