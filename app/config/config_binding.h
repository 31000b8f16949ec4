// The configuration file and the pages: the element tree of a configuration
// with the value form of each element, how a load puts the values into the
// page controls (with the page handlers at their places), how a save takes
// them out, the pages' Reset defaults and the proposed file name.
//
// The binding has no widgets of its own. It reaches the pages through
// `PageControls`, a facade of plain control operations addressed by page and
// control id; the program implements it over its real pages, tests over
// whatever they like.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

class XmlDocument;

namespace config {

// The version text a configuration must carry, exactly.
inline constexpr char16_t kConfigVersion[] = u"v1.0b016";
inline constexpr char16_t kRootElement[] = u"Orvix-2889";
inline constexpr char16_t kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
// A custom frame size list holds at most this many sizes.
inline constexpr int kMaxCustomSizes = 20;

// Where a control lives.
enum class Place : int {
  PortConfig,     // the port configuration page (1318, 1013, 1014)
  PortGrid,       // a cell of its port grid: `page` the row, `id` the column
  TestConfig,     // the tab host (direction radios)
  FrameSetup,     // the frame setup page
  TestPage,       // test page `page` (`TestPage` order)
  LearningSetup,  // the Learning Setup dialog of test page `page`
};

struct Control {
  Place place = Place::PortConfig;
  int page = 0;
  int id = 0;
  friend bool operator==(const Control&, const Control&) = default;
};

// The page handlers that a load or Reset runs after setting a control.
enum class Handler : int {
  None,
  DirectionAtoB,      // the tab host's direction A -> B
  DirectionBtoA,
  CustomChanged,      // the page's "Custom" box handler
  StepUp,             // the forwarding page's approaching method handlers
  BinarySearch,
  ResolutionChanged,  // Address Caching's "Resolution" box handler
  VlanChanged,        // the frame setup's "Enable VLAN" handler
  PortGridDone,       // the port grid repaints
  TrafficPatternChanged,  // the forwarding page's traffic pattern combo handler
};

// The pages as the binding sees them. Every call on a control that does not
// exist does nothing (a read gives an empty text, unchecked, no selection).
class PageControls {
 public:
  virtual ~PageControls() = default;
  // Edits, masked edits, grid cells.
  virtual QString Text(const Control& control) const = 0;
  virtual void SetText(const Control& control, const QString& text) = 0;
  // Check boxes and radio buttons.
  virtual bool Checked(const Control& control) const = 0;
  virtual void SetChecked(const Control& control, bool checked) = 0;
  // Combos: the selected index (-1 none), its text; an index outside the
  // items leaves the combo without a selection.
  virtual int Selection(const Control& control) const = 0;
  virtual QString SelectionText(const Control& control) const = 0;
  virtual void Select(const Control& control, int index) = 0;
  // An edit with its spin.
  virtual void SetEnabled(const Control& control, bool enabled) = 0;
  // The enable flag of test `page` (`TestPage` order) and its check mark in
  // the navigation tree. Setting it is refused (false, nothing changed)
  // when the tree has no item for the test.
  virtual bool TestEnabled(int page) const = 0;
  virtual bool SetTestEnabled(int page, bool enabled) = 0;
  // The custom frame size list of test `page` (working list and committed
  // list); the load returns how many of the given sizes were not taken.
  virtual QStringList CustomSizes(int page) const = 0;
  virtual int LoadCustomSizes(int page, const QStringList& sizes) = 0;
  // The class-wide upper bound that the address page's "Max" sets.
  virtual void SetUpperBound(int page, std::int32_t value) = 0;
  virtual void Run(Handler handler, int page = -1) = 0;
};

// --- The element tree --------------------------------------------------------

enum class Form : int {
  Group,
  Text,              // the control's text, both ways
  Check,             // "1"/"0"; read: the decimal value, non-zero checked
  Flag,              // the test's enable flag: "1" enabled, anything else not
  LearningMode,      // "Never", "Once", anything else "Every Trial"
  Measurements,      // "Profile" Step Up, anything else Binary Search ("Serch")
  ApproachingMethod, // "Once", anything else "Binary Search"
  GapTime,           // "88" item 0, "96" item 1, anything else no selection
  ProtocolType,      // "None-0xFFFF" item 0, anything else item 1
  VlanPriority,      // the item at the text's decimal value
  Direction,         // "A->B", anything else B -> A
  MediaSpeed,        // a grid cell; the default load maps it by model
  TextSetsBound,     // text, then the page's upper bound from its value
  CustomList,        // `Custom_Count` and the "CustomSize_%d" elements
  TrafficPattern,    // "Pair" item 0, "Fully Meshed" item 1, anything else item 2;
                     // found anywhere in its group (read only)
};

struct Element {
  std::u16string_view name;
  Form form = Form::Text;
  Control control{};
  // Run after the value was put in (a load only).
  Handler after = Handler::None;
  std::vector<Element> children;
};

// The root's children in file order: `Version`, `Port_Config`, `Test_Config`,
// `Frame_Setup`.
const std::vector<Element>& ConfigurationTree();

// A chassis configuration's `Test_Config` (with `Select_Tx_Mode` in
// `Forwarding_Test` and a `Congestion_Control_Test` group) and `Frame_Setup`.
const std::vector<Element>& ChassisSettingsTree();

// --- Load and save -----------------------------------------------------------

struct LoadOptions {
  // The default load maps the port speeds by tester model.
  bool mapSpeedsByModel = false;
  QString modelText;
  // Where elements that are missing or not taken are told; may be empty.
  std::function<void(const QString&)> log;
};

enum class LoadResult { Loaded, VersionRefused };

// The text of `Version` among the root's children; empty when there is none.
QString ReadVersion(XmlDocument& doc);

// Checks the version and puts every element of the parsed document into the
// pages, in document order. A refused version changes nothing. An element
// that the file lacks (or holds before one already read in its group) leaves
// its control as it is and is logged.
LoadResult LoadConfiguration(XmlDocument& doc, PageControls& pages, const LoadOptions& options);

// Puts a chassis configuration's `Test_Config` and `Frame_Setup` into the
// pages, searching them among the children of the cursor's element from the
// current child on; no version is checked.
void LoadChassisSettings(XmlDocument& doc, PageControls& pages, const LoadOptions& options);

// Replaces the document's text by the configuration the pages show; the
// document's file form (byte-order mark, UTF-16) stays.
void SaveConfiguration(const PageControls& pages, XmlDocument& doc);

// What a speed cell of the default load receives on tester `model`.
QString MapMediaSpeed(const QString& fileText, const QString& model);

// The decimal value at the start of `text` (blanks, sign, digits), 0 when
// there is none, saturated at the 32-bit limits.
std::int32_t DecimalValue(const QString& text);

// `<DUT>_<y><m><d>_<h><m><s>.xml` without leading zeros; path separators
// and control characters of the DUT name become "_".
QString ProposedConfigFileName(const QString& dutName, const QDateTime& localTime);

// --- Reset ---------------------------------------------------------------------

struct ResetStep {
  enum Kind : int {
    SetText,
    SetChecked,
    Select,
    Enable,
    RunHandler,
    OverSizeByVlan,  // Error Filtering's Over Size: "1523" with VLAN, "1519" without
  };
  Kind kind;
  Control control;
  std::u16string_view text = {};
  int value = 0;  // checked, index, enabled
  Handler handler = Handler::None;
};

// The Reset's steps in their order.
std::span<const ResetStep> ResetSteps();
void ApplyResetDefaults(PageControls& pages);

}  // namespace config
