// The corrections that the test pages make to their numeric fields when a
// field loses the focus, and that the runner repeats before a test starts.
//
// A page's parameter is the text of its edit, so every rule here takes texts
// and gives texts back. Nothing here touches a widget; the page base applies
// the results to its controls.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

#include "number_text.h"

// Bounds shared by the pages.
inline constexpr double kMinLoadPercent = 0.01;
inline constexpr double kMaxLoadPercent = 100.0;
inline constexpr std::int32_t kMinFrameSize = 64;
inline constexpr std::int32_t kMaxFrameSize = 1518;
inline constexpr double kMaxReadCounterWait = 180.0;
inline constexpr int kMaxDurationSecs = 300000;
inline constexpr int kMaxTrialCount = 100;

// Integer field: above `high` gives `high`'s text, below `low` gives `low`'s
// text, otherwise the value rounded to a whole number ("%0.0f").
QString ClampIntegerText(QStringView text, double low, double high);

// Real field with `decimals` places: as the integer field, with every text
// written with that many places.
QString ClampRealText(QStringView text, double low, double high, int decimals);

// Load start and load step: 0.01 .. `maxLoad`, written "%0.2f".
QString ClampLoadText(QStringView text, double maxLoad);

// What leaving load "Stopping at(%)" does to the three load fields.
struct LoadStopClamp {
  QString stop;        // clamped to 0.01 .. 100, "%0.2f"
  double maxLoad = 0;  // the clamped, unrounded stop: the page's new ceiling
  QString start;       // lowered to the ceiling when it was above it, else as given
  QString step;        // likewise
};
// `start` and `step` are the texts as they were before the stop was clamped.
LoadStopClamp ClampLoadStop(QStringView start, QStringView stop, QStringView step);

// Frame size start: 64 .. `maxFrameSize`.
QString ClampSizeStartText(QStringView text, std::int32_t maxFrameSize);

// What leaving size "Stopping at" does to the three size fields.
struct SizeStopClamp {
  QString stop;                   // clamped to 64 .. 1518
  std::int32_t maxFrameSize = 0;  // the clamped stop truncated to a whole number
  QString start;                  // lowered to the ceiling when it was above it
  QString step;                   // likewise (the step's own clamp takes it one lower later)
};
SizeStopClamp ClampSizeStop(QStringView start, QStringView stop, QStringView step);

// Frame size step: 1 .. `maxFrameSize` - 1. With `start` equal to `stop`
// there is one size and no step to take: a step up to `maxFrameSize` (the
// bound the stop clamp and a loaded file allow) stays, so that a step of 64
// with start and stop 64 stays 64.
QString ClampSizeStepText(QStringView text, std::int32_t maxFrameSize, QStringView start = {},
                          QStringView stop = {});

// Wait for read counter: the seconds within 0 .. 180 (written with one place
// by its spin).
double ClampReadCounterWait(QStringView text);
