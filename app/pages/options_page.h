// The options page: load units, address learning, collision back-off, wait
// times and the reaction to learning errors. The page is kept hidden; its
// values live only in its controls and are set to their defaults at creation.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class UpDownControl;

// The "2 Exp :" text for a "Backoff Time (n)" selection: 2 to the power of
// `index` ("1" to "1024") for 0 to 10, an empty text for anything else.
QString BackoffExponentText(int index);

class COptions : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 145;
  // Control ids (object names).
  static constexpr int kLoadTypeCombo = 1036;
  static constexpr int kLearningRatesCombo = 1037;
  static constexpr int kFrequencyCombo = 1038;
  static constexpr int kBackoffTimeCombo = 1039;
  static constexpr int kOnErrorCombo = 1040;
  static constexpr int kRetriesEdit = 1013;
  static constexpr int kRetriesSpin = 1012;
  static constexpr int kFramesPerRetryEdit = 1014;
  static constexpr int kFramesPerRetrySpin = 1015;
  static constexpr int kRateEdit = 1018;
  static constexpr int kRateSpin = 1019;
  static constexpr int kBackoffCountEdit = 1017;
  static constexpr int kBackoffCountSpin = 1020;
  static constexpr int kPacketTransmitEdit = 1026;
  static constexpr int kPacketTransmitSpin = 1027;
  static constexpr int kMediaSettingEdit = 1028;
  static constexpr int kMediaSettingSpin = 1029;
  static constexpr int kBackoffExponentEdit = 1023;

  explicit COptions(QWidget* parent = nullptr);
  ~COptions() override;

  // A new "Backoff Time (n)" selection: "2 Exp :" shows 2 to its power; with
  // no selection the text stays.
  void OnSelchangeBackoffTime();

  // The controls, in the order the page binds them.
  QComboBox* const m_cbLoadType;
  QComboBox* const m_cbLearningRates;
  QComboBox* const m_cbFrequency;
  QComboBox* const m_cbBackoffTime;
  QComboBox* const m_cbOnError;
  QLineEdit* const m_edRetries;
  UpDownControl* const m_spinRetries;
  QLineEdit* const m_edFramesPerRetry;
  UpDownControl* const m_spinFramesPerRetry;
  QLineEdit* const m_edRate;
  UpDownControl* const m_spinRate;
  QLineEdit* const m_edBackoffCount;
  UpDownControl* const m_spinBackoffCount;
  QLineEdit* const m_edPacketTransmit;
  UpDownControl* const m_spinPacketTransmit;
  QLineEdit* const m_edMediaSetting;
  UpDownControl* const m_spinMediaSetting;
  QLineEdit* const m_edBackoffExponent;

 protected:
  // Enter and Escape never close the page.
  void keyPressEvent(QKeyEvent* event) override;
};
