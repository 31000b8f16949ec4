/*
 * Moves test settings between an XML document and the controls of the dialog pages. A tree of
 * elements names each XML element, the control it belongs to, the form of its value and an
 * optional handler; the loader and the saver both walk that tree, so its order is also the order
 * in the file. One tree serves whole configuration files, and a second, read-only one serves the
 * settings inside a chassis configuration. Resetting to defaults does not use the trees but runs a
 * fixed list of steps through the same PageControls interface.
 */
#include "config_binding.h"

#include <algorithm>
#include <array>
#include <limits>

#include "xml_document.h"

namespace config {

namespace {

// Test pages in `TestPage` order.
enum : int {
  kErrorFiltering = 0,
  kForwarding = 1,
  kAddressLearning = 2,
  kAddressCaching = 3,
  kBroadcastForwarding = 4,
  kBroadcastLatency = 5,
  kForwardPressure = 6,
  kCongestionControl = 7,
};

// Learning Setup dialog controls.
enum : int { kLearningModeCombo = 1036, kLearningDelayEdit = 1013, kLearningCountEdit = 1015, kLearningGapEdit = 1016 };

// The view borrows the string's buffer. Passing a temporary is fine as long as the view is used
// within the same full expression, as in Find(U16(CustomSizeName(i))).
std::u16string_view U16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}
QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// A control is found by place, a second number and an id. The second number is the page on test
// and learning pages, the row in the port grid, and 0 where there is only one dialog.
Control PortConfig(int id) { return {Place::PortConfig, 0, id}; }
Control GridCell(int row, int column) { return {Place::PortGrid, row, column}; }
Control Page(int page, int id) { return {Place::TestPage, page, id}; }
Control Learning(int page, int id) { return {Place::LearningSetup, page, id}; }
Control Frame(int id) { return {Place::FrameSetup, 0, id}; }

// `after` runs once the value has been put into its control, and is not run when the element is
// missing from the file.
Element Leaf(std::u16string_view name, Form form, Control control, Handler after = Handler::None) {
  return Element{name, form, control, after, {}};
}
// A group has no control of its own, and its handler runs after all its children were loaded.
Element Group(std::u16string_view name, std::vector<Element> children, Handler after = Handler::None) {
  return Element{name, Form::Group, {}, after, std::move(children)};
}

// Every page has its own learning setup with the same control ids, so the page number is what
// tells them apart.
void AddLearningSetup(std::vector<Element>& out, int page) {
  out.push_back(Leaf(u"Learning_Mode", Form::LearningMode, Learning(page, kLearningModeCombo)));
  out.push_back(Leaf(u"Learning_Delay_Time", Form::Text, Learning(page, kLearningDelayEdit)));
  out.push_back(Leaf(u"Frame_Count", Form::Text, Learning(page, kLearningCountEdit)));
  out.push_back(Leaf(u"Frame_Gap", Form::Text, Learning(page, kLearningGapEdit)));
}

// The start of every frame-size test group: enable, duration, trials, wait,
// learning setup, the three sizes.
std::vector<Element> FrameSizeTestStart(std::u16string_view enableName, int page, int readWaitId,
                                        std::array<std::u16string_view, 3> sizeNames) {
  std::vector<Element> out;
  // Id 0 because the enable flag belongs to the whole page: it is read and set through TestEnabled
  // and SetTestEnabled, which take only the page.
  out.push_back(Leaf(enableName, Form::Flag, Page(page, 0)));
  out.push_back(Leaf(u"Duration", Form::Text, Page(page, 1013)));
  out.push_back(Leaf(u"Number_Of_Trials", Form::Text, Page(page, 1015)));
  // The id of this edit is a parameter because the pages differ: 1036, 1037 or 1038.
  out.push_back(Leaf(u"Wait_for_Read_Counter", Form::Text, Page(page, readWaitId)));
  AddLearningSetup(out, page);
  out.push_back(Leaf(sizeNames[0], Form::Text, Page(page, 1016)));
  out.push_back(Leaf(sizeNames[1], Form::Text, Page(page, 1017)));
  out.push_back(Leaf(sizeNames[2], Form::Text, Page(page, 1018)));
  return out;
}

constexpr std::array<std::u16string_view, 3> kSizeRangeNames = {u"Start_Size", u"Stop_Size", u"Step_Size"};

void AddCustomList(std::vector<Element>& out, int page) {
  // The check comes first, so CustomChanged has already run when the list itself is loaded.
  out.push_back(Leaf(u"Enable_Custom", Form::Check, Page(page, 1022), Handler::CustomChanged));
  // This one entry stands for the count and for all the CustomSize elements after it. Its id is 0
  // because the list is reached by page.
  out.push_back(Leaf(u"Custom_Count", Form::CustomList, Page(page, 0)));
}

std::vector<Element> ForwardingTest(std::u16string_view enableName, int page) {
  // Ids 1036 and 1037 hold the resolution and the back-off rate on these pages, so the read wait
  // is at 1038.
  std::vector<Element> out = FrameSizeTestStart(enableName, page, 1038, kSizeRangeNames);
  out.push_back(Leaf(u"Bi_Directional", Form::Check, Page(page, 1024)));
  AddCustomList(out, page);
  out.push_back(Leaf(u"Measurements", Form::Measurements, Page(page, 1011)));
  out.push_back(Leaf(u"Load_Start", Form::Text, Page(page, 1025)));
  out.push_back(Leaf(u"Load_Stop", Form::Text, Page(page, 1029)));
  out.push_back(Leaf(u"Load_Step", Form::Text, Page(page, 1030)));
  out.push_back(Leaf(u"FrameLoss", Form::Text, Page(page, 1028)));
  out.push_back(Leaf(u"Resolution", Form::Text, Page(page, 1036)));
  out.push_back(Leaf(u"Backoff_Rate", Form::Text, Page(page, 1037)));
  return out;
}

// The chassis configuration's Congestion Control settings.
std::vector<Element> CongestionControlTest() {
  const int cc = kCongestionControl;
  // On this page 1036 is the read wait, not the resolution as on the forwarding pages. An id means
  // something only together with its page.
  std::vector<Element> out = FrameSizeTestStart(u"Enable_Congestion_Control_Test", cc, 1036, kSizeRangeNames);
  AddCustomList(out, cc);
  out.push_back(Leaf(u"Load_Start", Form::Text, Page(cc, 1025)));
  out.push_back(Leaf(u"Load_Stop", Form::Text, Page(cc, 1029)));
  out.push_back(Leaf(u"Load_Step", Form::Text, Page(cc, 1030)));
  return out;
}

// Of the forwarding page.
constexpr int kTrafficPatternCombo = 1041;

// Builds either tree. The chassis one has no version and no port configuration, but adds the
// traffic pattern and the congestion control test.
std::vector<Element> BuildTree(bool chassis) {
  std::vector<Element> portRow[2];
  // Grid rows 1 and 2 hold Port_A and Port_B, and the five settings are in columns 1 to 5.
  for (int row = 1; row <= 2; ++row) {
    std::vector<Element>& r = portRow[row - 1];
    r.push_back(Leaf(u"Media_Speed", Form::MediaSpeed, GridCell(row, 1)));
    r.push_back(Leaf(u"Duplex", Form::Text, GridCell(row, 2)));
    r.push_back(Leaf(u"Flow_Control", Form::Text, GridCell(row, 3)));
    // The name is matched and written exactly as spelled here, so a changed spelling would no
    // longer find the setting in existing files.
    r.push_back(Leaf(u"Patten", Form::Text, GridCell(row, 4)));
    r.push_back(Leaf(u"Auto_Negotiate", Form::Text, GridCell(row, 5)));
  }
  std::vector<Element> portConfig;
  portConfig.push_back(Leaf(u"Base_MAC_Address", Form::Text, PortConfig(1318)));
  portConfig.push_back(Group(u"Port_A", portRow[0]));
  // The handler hangs on the second port, so it runs when both grid rows are filled.
  portConfig.push_back(Group(u"Port_B", portRow[1], Handler::PortGridDone));
  portConfig.push_back(Leaf(u"Media_waiting", Form::Text, PortConfig(1013)));
  portConfig.push_back(Leaf(u"Media_timeout", Form::Text, PortConfig(1014)));

  // This test has three separate sizes instead of a range, so the same three edits carry other
  // element names.
  std::vector<Element> errorFiltering = FrameSizeTestStart(u"Enable_Error_Filtering_Test", kErrorFiltering, 1036,
                                                           {u"Size", u"Over_Size", u"Under_Size"});
  errorFiltering.push_back(Leaf(u"Bi_Directional", Form::Check, Page(kErrorFiltering, 1034)));
  errorFiltering.push_back(Leaf(u"Enable_OverSize", Form::Check, Page(kErrorFiltering, 1022)));
  errorFiltering.push_back(Leaf(u"Enable_UnderSize", Form::Check, Page(kErrorFiltering, 1026)));
  errorFiltering.push_back(Leaf(u"Enable_CRC", Form::Check, Page(kErrorFiltering, 1027)));
  errorFiltering.push_back(Leaf(u"Enable_Alignment", Form::Check, Page(kErrorFiltering, 1024)));
  errorFiltering.push_back(Leaf(u"Enable_DribbleBit", Form::Check, Page(kErrorFiltering, 1028)));
  errorFiltering.push_back(Leaf(u"Load_Start", Form::Text, Page(kErrorFiltering, 1025)));
  errorFiltering.push_back(Leaf(u"Load_Stop", Form::Text, Page(kErrorFiltering, 1029)));
  errorFiltering.push_back(Leaf(u"Load_Step", Form::Text, Page(kErrorFiltering, 1030)));

  std::vector<Element> latency =
      FrameSizeTestStart(u"Enable_Broadcast_Latency_Test", kBroadcastLatency, 1036, kSizeRangeNames);
  latency.push_back(Leaf(u"Traffic_Loading", Form::Text, Page(kBroadcastLatency, 1025)));
  latency.push_back(Leaf(u"Bi_Directional", Form::Check, Page(kBroadcastLatency, 1024)));
  AddCustomList(latency, kBroadcastLatency);

  // Here the read wait is at 1037, because 1036 is the frame gap selection added below.
  std::vector<Element> pressure =
      FrameSizeTestStart(u"Enable_Forward_Pressure_Test", kForwardPressure, 1037, kSizeRangeNames);
  pressure.push_back(Leaf(u"Bi_Directional", Form::Check, Page(kForwardPressure, 1024)));
  AddCustomList(pressure, kForwardPressure);
  pressure.push_back(Leaf(u"IFG", Form::GapTime, Page(kForwardPressure, 1036)));

  const int al = kAddressLearning;
  // The two address tests share none of the frame-size start and are listed in full. Loading Max
  // also sets the page's upper bound, after Initial and Min have been filled in.
  std::vector<Element> learning = {
      Leaf(u"Enable_Address_Learning_Test", Form::Flag, Page(al, 0)),
      Leaf(u"Aging_Time", Form::Text, Page(al, 1013)),
      Leaf(u"Number_Of_Trials", Form::Text, Page(al, 1015)),
      Leaf(u"Number_Of_Address", Form::Text, Page(al, 1017)),
      Leaf(u"Size", Form::Text, Page(al, 1016)),
      Leaf(u"Initial", Form::Text, Page(al, 1025)),
      Leaf(u"Min", Form::Text, Page(al, 1029)),
      Leaf(u"Max", Form::TextSetsBound, Page(al, 1030)),
  };
  const int ac = kAddressCaching;
  // The order matters at the end: ResolutionChanged runs with the last element, when the
  // resolution check, its value and the approaching method are all loaded. Id 1017 is the
  // resolution here, but the number of addresses on the learning page.
  std::vector<Element> caching = {
      Leaf(u"Enable_Address_Caching_Test", Form::Flag, Page(ac, 0)),
      Leaf(u"Aging_Time", Form::Text, Page(ac, 1013)),
      Leaf(u"Number_Of_Trials", Form::Text, Page(ac, 1015)),
      Leaf(u"Learning_Rate", Form::Text, Page(ac, 1018)),
      Leaf(u"Size", Form::Text, Page(ac, 1016)),
      Leaf(u"Initial", Form::Text, Page(ac, 1025)),
      Leaf(u"Min", Form::Text, Page(ac, 1029)),
      Leaf(u"Max", Form::TextSetsBound, Page(ac, 1030)),
      Leaf(u"Enable_Resolution", Form::Check, Page(ac, 1391)),
      Leaf(u"Resolution", Form::Text, Page(ac, 1017)),
      Leaf(u"Approaching_Method", Form::ApproachingMethod, Page(ac, 1011), Handler::ResolutionChanged),
  };

  std::vector<Element> testConfig;
  testConfig.push_back(Leaf(u"Test_port_pairs", Form::Direction, {Place::TestConfig, 0, 1011}));
  testConfig.push_back(Group(u"Error_Filtering_Test", std::move(errorFiltering)));
  std::vector<Element> forwarding = ForwardingTest(u"Enable_Forwarding_Test", kForwarding);
  // Last: it is searched from the group's start.
  if (chassis)
    forwarding.push_back(Leaf(u"Select_Tx_Mode", Form::TrafficPattern, Page(kForwarding, kTrafficPatternCombo),
                              Handler::TrafficPatternChanged));
  testConfig.push_back(Group(u"Forwarding_Test", std::move(forwarding)));
  testConfig.push_back(Group(u"Broadcast_Forwarding_Test",
                             ForwardingTest(u"Enable_Broadcast_Forwarding_Test", kBroadcastForwarding)));
  testConfig.push_back(Group(u"Broadcast_Latency_Test", std::move(latency)));
  testConfig.push_back(Group(u"Forward_Pressure_Test", std::move(pressure)));
  testConfig.push_back(Group(u"Address_Learning_Test", std::move(learning)));
  testConfig.push_back(Group(u"Address_Caching_Test", std::move(caching)));
  if (chassis) testConfig.push_back(Group(u"Congestion_Control_Test", CongestionControlTest()));

  // VlanChanged runs right after the check is loaded and before the priority and the id are filled
  // in.
  std::vector<Element> frameSetup = {
      Leaf(u"Protocol_Type", Form::ProtocolType, Frame(1037)),
      Leaf(u"Enable_VLAN", Form::Check, Frame(1159), Handler::VlanChanged),
      Leaf(u"VLAN_Priority", Form::VlanPriority, Frame(1038)),
      Leaf(u"VLAN_ID", Form::Text, Frame(1013)),
  };

  std::vector<Element> root;
  if (!chassis) {
    // Has no control: the loader passes over it, and the saver writes kConfigVersion for it.
    root.push_back(Leaf(u"Version", Form::Text, {}));
    root.push_back(Group(u"Port_Config", std::move(portConfig)));
  }
  root.push_back(Group(u"Test_Config", std::move(testConfig)));
  root.push_back(Group(u"Frame_Setup", std::move(frameSetup)));
  return root;
}

// The positions are the selection indexes and have to agree with those the loader picks for the
// same words.
constexpr std::array<const char16_t*, 3> kLearningModeTexts = {u"Never", u"Once", u"Every Trial"};

// Numbering starts at 1, so the first size is CustomSize_1.
QString CustomSizeName(int number) { return QStringLiteral("CustomSize_%1").arg(number); }

// --- Load ----------------------------------------------------------------------

class Loader {
 public:
  Loader(XmlDocument& doc, PageControls& pages, const LoadOptions& options)
      : doc_(doc), pages_(pages), options_(options) {}

  void LoadChildren(const std::vector<Element>& elements, const QString& path) {
    // The search goes forward among the children, so elements are asked for in the order in which
    // the saver writes them.
    for (const Element& e : elements) {
      // The caller has already read the version, and the search now stands behind it.
      if (e.name == u"Version") continue;
      Load(e, path);
    }
  }

 private:
  void Log(const QString& text) const {
    if (options_.log) options_.log(text);
  }
  void Missing(const QString& path) const {
    Log(QStringLiteral("Configuration: element %1 not found; its setting is left as it was").arg(path));
  }

  bool Find(std::u16string_view name) { return doc_.FindChildElement(name); }
  QString FoundText() const { return Q(doc_.GetChildText()); }

  void Load(const Element& e, const QString& parentPath) {
    const QString path = parentPath + QLatin1Char('/') + Q(e.name);
    if (e.form == Form::Group) {
      // A missing group gives one log line. Its children are not tried and its handler does not
      // run.
      if (!Find(e.name)) {
        Missing(path);
        return;
      }
      doc_.EnterElement();
      LoadChildren(e.children, path);
      // Every entered group is left again before its handler runs, so the next sibling is searched
      // on the right level.
      doc_.LeaveElement();
      if (e.after != Handler::None) pages_.Run(e.after, e.control.page);
      return;
    }
    // Handled apart from the other forms because it reads several elements, not one.
    if (e.form == Form::CustomList) {
      LoadCustomList(e, parentPath);
      return;
    }
    if (e.form == Form::TrafficPattern) {
      // Anywhere in its group: entering the group again starts the search over.
      doc_.LeaveElement();
      doc_.EnterElement();
    }
    // A missing element keeps the control's present value, so an incomplete file changes only what
    // it contains.
    if (!Find(e.name)) {
      Missing(path);
      return;
    }
    Apply(e, FoundText());
    if (e.after != Handler::None) pages_.Run(e.after, e.control.page);
  }

  void Apply(const Element& e, const QString& text) {
    const Control& c = e.control;
    switch (e.form) {
      case Form::Text:
        pages_.SetText(c, text);
        break;
      case Form::TextSetsBound:
        pages_.SetText(c, text);
        // The bound is a whole number, so "14880.5" shows as typed but sets 14880.
        pages_.SetUpperBound(c.page, DecimalValue(text));
        break;
      case Form::MediaSpeed:
        pages_.SetText(c, options_.mapSpeedsByModel ? MapMediaSpeed(text, options_.modelText) : text);
        break;
      case Form::Check:
        // Any number other than 0 checks the box. Empty text or text that does not start with a
        // number counts as 0 and clears it.
        pages_.SetChecked(c, DecimalValue(text) != 0);
        break;
      case Form::Flag:
        // Stricter than a check: only the exact text "1" enables the test, so "2" or " 1" turns it
        // off.
        if (!pages_.SetTestEnabled(c.page, text == QStringLiteral("1")))
          Log(QStringLiteral("Configuration: no navigation item for %1; its test stays as it was").arg(Q(e.name)));
        break;
      case Form::LearningMode:
        // Every text other than the first two, an empty one included, selects index 2, Every
        // Trial.
        pages_.Select(c, text == QStringLiteral("Never") ? 0 : text == QStringLiteral("Once") ? 1 : 2);
        break;
      case Form::Measurements:
        // The choice is made by running the handler of the wanted mode. Only "Profile" is
        // compared, so the saver's other word, "Serch", leads to BinarySearch.
        pages_.Run(text == QStringLiteral("Profile") ? Handler::StepUp : Handler::BinarySearch, c.page);
        break;
      case Form::ApproachingMethod: {
        const bool once = text == QStringLiteral("Once");
        // The element's own control, 1011, is the binary search radio, and its partner is 1035 on
        // the same page. Text other than "Once" means binary search.
        const Control binary = c;
        const Control onceRadio{c.place, c.page, 1035};
        // The radio that becomes checked first: unchecking the other one of
        // an exclusive pair is then a no-op.
        pages_.SetChecked(once ? onceRadio : binary, true);
        pages_.SetChecked(once ? binary : onceRadio, false);
        break;
      }
      case Form::GapTime:
        // A gap other than the two known ones passes -1 instead of falling back to one of them.
        pages_.Select(c, text == QStringLiteral("88") ? 0 : text == QStringLiteral("96") ? 1 : -1);
        break;
      case Form::ProtocolType:
        // Only this exact text gives index 0; any other protocol text gives 1.
        pages_.Select(c, text == QStringLiteral("None-0xFFFF") ? 0 : 1);
        break;
      case Form::VlanPriority:
        // The leading number of the text is the index, while the saver writes the entry's text.
        // The two agree as long as each entry begins with its own index.
        pages_.Select(c, DecimalValue(text));
        break;
      case Form::Direction:
        // Everything but the exact "A->B" means the other direction.
        pages_.Run(text == QStringLiteral("A->B") ? Handler::DirectionAtoB : Handler::DirectionBtoA);
        break;
      case Form::TrafficPattern:
        pages_.Select(c, text == QStringLiteral("Pair") ? 0 : text == QStringLiteral("Fully Meshed") ? 1 : 2);
        break;
      // Load deals with these two before it comes here.
      case Form::Group:
      case Form::CustomList:
        break;
    }
  }

  void LoadCustomList(const Element& e, const QString& parentPath) {
    if (!Find(u"Custom_Count")) {
      Missing(parentPath + QStringLiteral("/Custom_Count"));
      return;
    }
    const QString countText = FoundText();
    const std::int32_t count = DecimalValue(countText);
    // A negative count becomes 0, and the list is then loaded empty.
    const int taken = std::clamp<std::int32_t>(count, 0, kMaxCustomSizes);
    if (count > kMaxCustomSizes)
      Log(QStringLiteral("Configuration: %1/Custom_Count is %2; only the first %3 frame sizes are taken")
              .arg(parentPath, countText)
              .arg(kMaxCustomSizes));
    QStringList sizes;
    QStringList names;
    for (int i = 1; i <= taken; ++i) {
      // A gap in the numbering is logged and the later sizes are still read.
      if (!Find(U16(CustomSizeName(i)))) {
        Missing(parentPath + QLatin1Char('/') + CustomSizeName(i));
        continue;
      }
      sizes << FoundText();
      // The names run parallel to the sizes. If CustomSize_2 is missing, names[1] is CustomSize_3,
      // and the log still gives the number from the file.
      names << CustomSizeName(i);
    }
    const int notTaken = pages_.LoadCustomSizes(e.control.page, sizes);
    if (notTaken > 0)
      Log(QStringLiteral("Configuration: %1 frame sizes of %2 were not usable and are left out")
              .arg(notTaken)
              .arg(parentPath));
    // The list is read back after loading, to find out which values it changed.
    LogCorrectedSizes(parentPath, names, sizes, pages_.CustomSizes(e.control.page));
  }

  // The list takes the non-empty sizes in order, each brought into the
  // frame-size range; a size it took as another value is named in the log.
  void LogCorrectedSizes(const QString& parentPath, const QStringList& names, const QStringList& given,
                         const QStringList& loaded) const {
    // `next` counts only the sizes the list was given as non-empty text. For "64", "", "9" the
    // third entry is compared with the second loaded one; if that reads "64", the log names
    // CustomSize_3.
    qsizetype next = 0;
    for (qsizetype i = 0; i < given.size() && next < loaded.size(); ++i) {
      const QString text = given[i].trimmed();
      if (text.isEmpty()) continue;
      const QString& took = loaded[next++];
      if (took != text)
        Log(QStringLiteral("Configuration: %1/%2 \"%3\" is not a usable frame size; it is loaded as %4")
                .arg(parentPath, names[i], given[i], took));
    }
  }

  // All three are references, so a loader must not outlive the document, the pages or the options.
  XmlDocument& doc_;
  PageControls& pages_;
  const LoadOptions& options_;
};

// --- Save ----------------------------------------------------------------------

class Saver {
 public:
  Saver(const PageControls& pages, XmlDocument& doc) : pages_(pages), doc_(doc) {}

  void SaveChildren(const std::vector<Element>& elements) {
    for (const Element& e : elements) Save(e);
  }

 private:
  void Insert(std::u16string_view name, const QString& value) { doc_.InsertElement(name, U16(value)); }

  void Save(const Element& e) {
    if (e.form == Form::Group) {
      // The group is written with empty text, and EnterElement then goes into the element just
      // inserted, so the children land inside it.
      Insert(e.name, QString());
      doc_.EnterElement();
      SaveChildren(e.children);
      doc_.LeaveElement();
      return;
    }
    if (e.form == Form::CustomList) {
      const QStringList sizes = pages_.CustomSizes(e.control.page);
      // Count and elements come from the same list, so a saved file always has as many sizes as it
      // announces.
      Insert(u"Custom_Count", QString::number(sizes.size()));
      for (int i = 0; i < sizes.size(); ++i) Insert(U16(CustomSizeName(i + 1)), sizes[i]);
      return;
    }
    Insert(e.name, Value(e));
  }

  QString Value(const Element& e) const {
    const Control& c = e.control;
    auto digit = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    switch (e.form) {
      case Form::Text:
      case Form::TextSetsBound:
      case Form::MediaSpeed:
        // Version shares the text form but has no control to read, so the constant is written in
        // its place.
        return e.name == u"Version" ? Q(kConfigVersion) : pages_.Text(c);
      case Form::Check:
        return digit(pages_.Checked(c));
      case Form::Flag:
        return digit(pages_.TestEnabled(c.page));
      case Form::LearningMode: {
        const int index = pages_.Selection(c);
        // An index outside the three texts, such as -1, is saved as empty text, which the loader
        // then takes as Every Trial.
        return index >= 0 && index < int(kLearningModeTexts.size()) ? QString::fromUtf16(kLearningModeTexts[size_t(index)])
                                                                      : QString();
      }
      case Form::Measurements:
        // Control 1011 is the radio for "Profile" on the forwarding pages, and its unchecked state
        // stands for the other mode.
        return pages_.Checked(c) ? QStringLiteral("Profile") : QStringLiteral("Serch");
      case Form::ApproachingMethod:
        return pages_.Checked(c) ? QStringLiteral("Binary Search") : QStringLiteral("Once");
      case Form::GapTime:
      case Form::ProtocolType:
      case Form::VlanPriority:
        // The shown text itself is saved. For the gap and the protocol the loader compares whole
        // texts, so renaming an entry changes what a saved file selects.
        return pages_.SelectionText(c);
      case Form::Direction:
        return pages_.Checked(c) ? QStringLiteral("A->B") : QStringLiteral("B->A");
      case Form::Group:
      case Form::CustomList:
      case Form::TrafficPattern:  // chassis configurations are only read
        break;
    }
    return {};
  }

  const PageControls& pages_;
  XmlDocument& doc_;
};

}  // namespace

const std::vector<Element>& ConfigurationTree() {
  // Built on the first call and kept for the whole run. The names are views of string literals, so
  // they stay valid as well.
  static const std::vector<Element> tree = BuildTree(false);
  return tree;
}

// Reads a leading whole number and ignores the rest: " -12.5" gives -12, and "" or "abc" gives 0.
// It never fails, so callers cannot tell a 0 from unreadable text.
std::int32_t DecimalValue(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') ||
                             text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
    value = value * 10 + (text[i].unicode() - u'0');
    // Stops early, so that a long row of digits cannot overflow the 64-bit value. The limit is one
    // above the largest int, which lets -2147483648 through exactly; "99999999999" ends as
    // 2147483647.
    if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) break;
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

QString MapMediaSpeed(const QString& fileText, const QString& model) {
  // This model gets 10G whatever the file says. The other one only has 1G lowered to 100M, and
  // every other text passes unchanged.
  if (model == QStringLiteral("ZyTarn-801")) return QStringLiteral("10G");
  if (model == QStringLiteral("ZyTarn-101") && fileText == QStringLiteral("1G")) return QStringLiteral("100M");
  return fileText;
}

QString ReadVersion(XmlDocument& doc) {
  // The search starts from the top, whatever was read before. It ends at Version, and
  // LoadConfiguration goes on from there.
  doc.ResetCursor();
  if (!doc.FindChildElement(u"Version")) return {};
  return Q(doc.GetChildText());
}

LoadResult LoadConfiguration(XmlDocument& doc, PageControls& pages, const LoadOptions& options) {
  // A missing version reads as empty text and is refused too. The test comes before any control is
  // touched, so a refused file changes nothing.
  if (ReadVersion(doc) != Q(kConfigVersion)) return LoadResult::VersionRefused;
  // The reader goes on among the root's children after `Version`.
  Loader loader(doc, pages, options);
  loader.LoadChildren(ConfigurationTree(), Q(kRootElement));
  return LoadResult::Loaded;
}

const std::vector<Element>& ChassisSettingsTree() {
  static const std::vector<Element> tree = BuildTree(true);
  return tree;
}

void LoadChassisSettings(XmlDocument& doc, PageControls& pages, const LoadOptions& options) {
  // There is no version check or cursor reset here: the caller must have placed the reader on the
  // level that holds Test_Config.
  Loader(doc, pages, options).LoadChildren(ChassisSettingsTree(), Q(kRootElement));
}

void SaveConfiguration(const PageControls& pages, XmlDocument& doc) {
  // Starts the document with the declaration alone, and the root is then inserted and entered
  // before the tree is written into it.
  doc.SetDocumentText(kDeclaration);
  doc.InsertElement(kRootElement, u"");
  doc.EnterElement();
  Saver(pages, doc).SaveChildren(ConfigurationTree());
  doc.LeaveElement();
}

QString ProposedConfigFileName(const QString& dutName, const QDateTime& localTime) {
  QString name = dutName;
  for (QChar& c : name) {
    // Path separators and control characters become underscores, so "A/B" gives "A_B" and the name
    // stays a single file name.
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('_');
  }
  const QDate d = localTime.date();
  const QTime t = localTime.time();
  // The numbers are put into the literal before it is joined to the name, so a "%1" in the device
  // name stays as it is. They are not padded: 09:07:02 ends the name with "_972.xml".
  return name + QStringLiteral("_%1%2%3_%4%5%6.xml")
                    .arg(d.year())
                    .arg(d.month())
                    .arg(d.day())
                    .arg(t.hour())
                    .arg(t.minute())
                    .arg(t.second());
}

// --- Reset ---------------------------------------------------------------------

namespace {

using K = ResetStep;

// Only records the steps and touches no control. They are applied in this order, which matters
// wherever a handler follows the value it depends on.
std::vector<ResetStep> BuildResetSteps() {
  std::vector<ResetStep> s;
  auto text = [&](Control c, std::u16string_view t) { s.push_back({K::SetText, c, t}); };
  auto check = [&](Control c, bool on) { s.push_back({K::SetChecked, c, {}, on ? 1 : 0}); };
  auto select = [&](Control c, int index) { s.push_back({K::Select, c, {}, index}); };
  auto enable = [&](Control c, bool on) { s.push_back({K::Enable, c, {}, on ? 1 : 0}); };
  // The page travels in the control field with id 0, since a handler needs no control of its own.
  auto run = [&](Handler h, int page) { s.push_back({K::RunHandler, Page(page, 0), {}, 0, h}); };
  auto learningDelay = [&](int page) {
    text(Learning(page, kLearningDelayEdit), u"0.5");
    // Index 1 chosen later for the learning mode is "Once", and the delay edit is left usable with
    // it.
    enable(Learning(page, kLearningDelayEdit), true);
  };
  auto sizeRange = [&](int page) {
    text(Page(page, 1016), u"64");
    text(Page(page, 1017), u"128");
    text(Page(page, 1018), u"64");
  };

  // The masked edit keeps the first six of the seven groups.
  text(PortConfig(1318), u"02-5E-C1-21-00-00-00");

  const int ef = kErrorFiltering;
  text(Page(ef, 1013), u"3");
  text(Page(ef, 1015), u"1");
  learningDelay(ef);
  text(Page(ef, 1016), u"64");
  // Only marked here, because the value depends on the VLAN check at the time of the reset, while
  // this list is built just once.
  s.push_back({K::OverSizeByVlan, Page(ef, 1017)});
  text(Page(ef, 1018), u"63");
  text(Page(ef, 1025), u"50");
  text(Page(ef, 1029), u"100");
  text(Page(ef, 1030), u"10");
  text(Page(ef, 1036), u"0.5");
  check(Page(ef, 1022), false);
  check(Page(ef, 1026), true);
  check(Page(ef, 1027), true);
  check(Page(ef, 1024), true);
  check(Page(ef, 1028), false);
  check(Page(ef, 1034), false);
  select(Learning(ef, kLearningModeCombo), 1);

  for (int page : {kForwarding, kBroadcastForwarding}) {
    // Both pages get the same values, but the loads on the forwarding page are written with two
    // decimals.
    const bool twoPlaces = page == kForwarding;
    text(Page(page, 1013), u"3");
    text(Page(page, 1015), u"1");
    learningDelay(page);
    sizeRange(page);
    text(Page(page, 1025), twoPlaces ? u"50.00" : u"50");
    text(Page(page, 1029), twoPlaces ? u"100.00" : u"100");
    text(Page(page, 1030), twoPlaces ? u"10.00" : u"10");
    text(Page(page, 1028), u"1000");
    text(Page(page, 1036), u"1");
    text(Page(page, 1037), u"0.5");
    text(Page(page, 1038), u"0.5");
    // As in loading, the measurement mode is set by running its handler and not by checking a
    // radio.
    run(Handler::StepUp, page);
    check(Page(page, 1022), false);
    // Runs after the box was cleared, so the handler finds the new state.
    run(Handler::CustomChanged, page);
    check(Page(page, 1024), false);
    select(Learning(page, kLearningModeCombo), 1);
  }

  const int bl = kBroadcastLatency;
  text(Page(bl, 1013), u"1");
  text(Page(bl, 1015), u"1");
  learningDelay(bl);
  sizeRange(bl);
  text(Page(bl, 1025), u"10");
  text(Page(bl, 1036), u"0.5");
  check(Page(bl, 1022), false);
  run(Handler::CustomChanged, bl);
  check(Page(bl, 1024), false);
  select(Learning(bl, kLearningModeCombo), 1);

  const int fp = kForwardPressure;
  text(Page(fp, 1013), u"3");
  text(Page(fp, 1015), u"1");
  learningDelay(fp);
  sizeRange(fp);
  text(Page(fp, 1037), u"0.5");
  // Index 1 is the gap that the loader selects for the text "96".
  select(Page(fp, 1036), 1);
  check(Page(fp, 1022), false);
  run(Handler::CustomChanged, fp);
  check(Page(fp, 1024), false);
  select(Learning(fp, kLearningModeCombo), 1);

  const int al = kAddressLearning;
  text(Page(al, 1013), u"300");
  text(Page(al, 1015), u"1");
  text(Page(al, 1016), u"64");
  text(Page(al, 1017), u"8192");
  text(Page(al, 1025), u"10000");
  // The defaults keep Min below Initial below Max: 1488, 10000 and 14880.
  text(Page(al, 1029), u"1488");
  text(Page(al, 1030), u"14880");

  const int ac = kAddressCaching;
  text(Page(ac, 1013), u"300");
  text(Page(ac, 1015), u"1");
  text(Page(ac, 1016), u"64");
  text(Page(ac, 1018), u"1488");
  text(Page(ac, 1025), u"8000");
  text(Page(ac, 1029), u"1");
  text(Page(ac, 1030), u"16000");
  check(Page(ac, 1391), false);
  text(Page(ac, 1017), u"1");
  // The resolution check was cleared just above, so its edit gets a value but is switched off.
  enable(Page(ac, 1017), false);
  // Checked before the other radio is cleared, in the same order as in loading, so one of the pair
  // is on throughout.
  check(Page(ac, 1011), true);
  check(Page(ac, 1035), false);

  const int cc = kCongestionControl;
  text(Page(cc, 1013), u"3");
  text(Page(cc, 1015), u"1");
  // The congestion page gets the same learning delay and 64, 128, 64 size range as the other
  // frame-size pages.
  learningDelay(cc);
  sizeRange(cc);
  text(Page(cc, 1025), u"50");
  text(Page(cc, 1029), u"100");
  text(Page(cc, 1030), u"10");
  text(Page(cc, 1026), u"1");
  text(Page(cc, 1036), u"0.5");
  check(Page(cc, 1022), false);
  run(Handler::CustomChanged, cc);
  select(Learning(cc, kLearningModeCombo), 1);
  return s;
}

}  // namespace

std::span<const ResetStep> ResetSteps() {
  // The returned span points into this static list, so callers may keep it.
  static const std::vector<ResetStep> steps = BuildResetSteps();
  return steps;
}

void ApplyResetDefaults(PageControls& pages) {
  // The steps run strictly in list order, and each one goes through PageControls just as a loaded
  // value does.
  for (const ResetStep& step : ResetSteps()) {
    switch (step.kind) {
      case K::SetText: pages.SetText(step.control, Q(step.text)); break;
      case K::SetChecked: pages.SetChecked(step.control, step.value != 0); break;
      case K::Select: pages.Select(step.control, step.value); break;
      case K::Enable: pages.SetEnabled(step.control, step.value != 0); break;
      case K::RunHandler: pages.Run(step.handler, step.control.page); break;
      case K::OverSizeByVlan:
        // One byte above the longest standard Ethernet frame: 1518 bytes, or 1522 with a VLAN tag.
        // No reset step changes the VLAN check itself, so the user's present choice decides.
        pages.SetText(step.control, pages.Checked(Frame(1159)) ? QStringLiteral("1523") : QStringLiteral("1519"));
        break;
    }
  }
}

}  // namespace config
