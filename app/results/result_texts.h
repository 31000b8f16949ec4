// The result pages' texts in the chosen language. The result grids and the
// chart descriptions hold the program's English texts: the run writes them,
// the workbook report copies them as they stand, and a switch of language
// must reach what is already on screen. The grid views and the charts on
// screen show them through `ShownResultText`, so that every label, heading,
// title and legend follows the language at the next redraw, while the
// values a run wrote (numbers, names, times) stay as written.
#pragma once

#include <QString>

// `text` in the current language: a whole text the result pages show
// ("Tester Name : ", "Orvix-2889 Forwarding Test"), else the text with each
// known part translated ("(Port A -> Port B) Passed", "Benchmark : Forwarding
// Trial : 1 ..."), when `parts` allows. Anything else comes back as it is.
// GUI thread.
QString ShownResultText(const QString& text, bool parts = true);

// The same for a cell of a result page's grid: parts only in the label
// column (0), where the run writes its row labels; the other columns hold
// values and the user's own texts, translated only when whole.
QString ShownResultGridText(const QString& text, int column);
// The same for a cell of the Counter page, every column of which holds
// the program's own texts or numbers.
QString ShownCounterText(const QString& text, int column);
