// Port texts and pair lines as the pages' lists, trees and combos show them,
// and the configuration files store them.
//
// A port text is "(chassis, board, port)", for example "(1, 3, 2)"; a pair
// line joins the source's and the destination's port texts with "-->", for
// example "(1, 3, 1)-->(1, 3, 2)".
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

#include "records.h"

// "(%d, %d, %d)" of chassis, board and port.
QString PortAddressText(std::uint16_t chassis, std::uint8_t board, std::uint8_t port);
QString PortAddressText(const PairEndpoint& port);

// Reads a port text back into chassis, card (board) and port. Texts come
// from configuration files too, so the reading is strict: an opening
// parenthesis, three decimal numbers separated by commas, a closing
// parenthesis and nothing after it. Blanks (spaces, tabs) around the numbers
// are optional, so "(1,2,3)" reads as chassis 1, card 2, port 3. The chassis
// must lie in 0..65535, card and port in 0..255. On failure the result is
// false and the three outputs keep their values; the caller skips the record.
bool ParsePortAddress(std::uint16_t& chassis, std::uint8_t& card, std::uint8_t& port,
                      QStringView text);
bool ParsePortAddress(PairEndpoint& port, QStringView text);

// The pair line of a source and a destination text: each side is cut after
// its first ")", then the two are joined by "-->".
QString PairLineText(QStringView sourceText, QStringView destinationText);
QString PairLineText(const PairEndpoint& source, const PairEndpoint& destination);

// Splits a pair line at its first ">", which must end the "-->" joint: the
// source is the text before the "-->", the destination the text after the
// ">". False, outputs unchanged, for a line without that joint. The two
// texts are not checked; `ParsePairLine` does both steps.
bool SplitPairLine(QStringView line, QString& sourceText, QString& destinationText);
bool ParsePairLine(QStringView line, PairEndpoint& source, PairEndpoint& destination);
