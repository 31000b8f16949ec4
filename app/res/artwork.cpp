/*
 * Paints the program's bitmaps at run time with QPainter, chosen by a numeric id. A drawing
 * normally goes onto a transparent premultiplied layer, and once its painter has ended, OntoKey
 * flattens that layer to opaque pixels plus the key colour; the title banner, the separator and
 * the program icon skip that step. RenderArtwork serves still pictures, RenderAnimationFrames
 * serves frame sequences, and image strips are cut with the width from ArtworkStripImageWidth.
 * Labels go through DrawText, which shrinks or wraps them to fit and notes the font size in a
 * thread-local value that ArtworkSmallestTextPixels resets and reads.
 */
#include "artwork.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QRadialGradient>
#include <QStringList>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numbers>

namespace {

// Palette: one accent blue, status colours, neutral greys. None of them is
// anywhere near the key colour.
const QColor kAccent(0x1F, 0x4E, 0x8C);
const QColor kAccentDark(0x16, 0x3A, 0x6B);
const QColor kAccentLight(0x3F, 0x74, 0xBF);
const QColor kAccentPale(0xDC, 0xE6, 0xF3);
const QColor kGreen(0x2E, 0x8B, 0x57);
const QColor kGreenLight(0x4C, 0xB6, 0x7A);
const QColor kGreenDark(0x1F, 0x66, 0x3F);
const QColor kRed(0xC0, 0x39, 0x2B);
const QColor kRedLight(0xE0, 0x5A, 0x4A);
const QColor kRedDark(0x8E, 0x24, 0x17);
const QColor kAmber(0xF2, 0xA9, 0x3B);
const QColor kAmberLight(0xF8, 0xC8, 0x6A);
const QColor kAmberDark(0xC2, 0x7C, 0x12);
const QColor kInk(0x22, 0x2B, 0x36);
const QColor kInkSoft(0x5B, 0x66, 0x73);
const QColor kGrey(0x8E, 0x98, 0xA4);
const QColor kGreyLight(0xC5, 0xCC, 0xD4);
const QColor kGreyPale(0xE4, 0xE8, 0xED);
const QColor kSlate(0x2F, 0x37, 0x42);
const QColor kSlateDark(0x22, 0x28, 0x31);
// OntoKey blends soft edges onto this colour, so keyed pictures only look seamless on a background
// that matches it.
const QColor kWindow(0xF0, 0xF0, 0xF0);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// Below this coverage a pixel becomes key colour; above it the pixel is
// blended onto the window colour so that masking leaves no coloured fringe.
constexpr int kKeyAlphaThreshold = 16;

// These ids are the cases of RenderArtwork, so a picture added there must be added here as well.
// The animation ids 145 and 153 are not listed, because RenderAnimationFrames serves them. Keep
// the array size equal to the number of ids: with too few initialisers the rest become 0, an id
// that renders a null image.
constexpr std::array<int, 25> kStillIds = {130, 132, 137, 138, 141, 143, 144, 146, 151,
                                           152, 166, 176, 185, 186, 187, 188, 189, 190,
                                           191, 192, 200, 203, 204, 213, 217};

// Used both to draw the tool bar strip and, through ArtworkStripImageWidth, to cut it, so the two
// cannot drift apart.
constexpr int kToolIconSize = 16;
// Width of one button; the Run/Stop strip holds two side by side and is therefore 108 pixels wide.
constexpr int kStripButtonWidth = 54;
constexpr int kStripButtonHeight = 28;

// The fill is required because a new QImage holds uninitialised pixels. The premultiplied format
// matters to OntoKey, which adds the colour channels without scaling them by alpha.
QImage NewLayer(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Render hints belong to a painter and not to its image, so a new painter that draws curves or
// text has to pass through here first.
void Prepare(QPainter& p) {
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                   QPainter::SmoothPixmapTransform);
}

// Turns a drawing on a transparent layer into a keyed picture.
QImage OntoKey(const QImage& layer) {
  // For layers made by NewLayer the format already matches. The conversion keeps the arithmetic
  // below valid for an image in another format, since it relies on premultiplied channels.
  const QImage src = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The result has no usable alpha channel; after this step transparency is expressed by the key
  // colour alone.
  QImage out(src.size(), QImage::Format_RGB32);
  const int bgR = kWindow.red(), bgG = kWindow.green(), bgB = kWindow.blue();
  for (int y = 0; y < src.height(); ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < src.width(); ++x) {
      const int a = qAlpha(s[x]);
      // The key colour is written unblended, because masking needs an exact match. Alpha 15
      // becomes key colour, while a black pixel with alpha 16 is kept and comes out as a light
      // grey of 225.
      if (a < kKeyAlphaThreshold) {
        d[x] = kArtworkKeyColor;
        continue;
      }
      // Share of the background that shows through. White at alpha 128 is stored as 128, so red
      // becomes 128 + (240 * 127 + 127) / 255 = 128 + 120 = 248. Adding 127 before the division
      // rounds to the nearest value instead of down.
      const int rest = 255 - a;
      d[x] = qRgb(std::min(255, qRed(s[x]) + (bgR * rest + 127) / 255),
                  std::min(255, qGreen(s[x]) + (bgG * rest + 127) / 255),
                  std::min(255, qBlue(s[x]) + (bgB * rest + 127) / 255));
    }
  }
  return out;
}

// The families are tried in order, and the style hint steers Qt to another sans-serif font when
// none is installed. The size is rounded to whole pixels and kept at 1 or more, because Qt rejects
// a pixel size of zero or less.
QFont SansFont(qreal pixelSize, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Arial"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Helvetica")});
  font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  font.setWeight(weight);
  return font;
}

// The smallest font size at which the pictures' texts are drawn since the
// last `ArtworkSmallestTextPixels` began (INT_MAX: none drawn).
thread_local int smallestTextPixels = INT_MAX;

// Whether `lines` fit `box` in `font`, one below the other.
bool LinesFit(const QStringList& lines, const QSizeF& box, const QFont& font) {
  const QFontMetricsF fm(font);
  for (const QString& line : lines)
    if (fm.horizontalAdvance(line) > box.width()) return false;
  // The first line takes ascent plus descent, and each further line adds one line spacing. With
  // ascent 8, descent 2 and spacing 11, two lines need 21 pixels; the tolerance of one pixel lets
  // them into a box 20 high.
  const qreal lineHeight = fm.ascent() + fm.descent();
  return lineHeight + (lines.size() - 1) * fm.lineSpacing() <= box.height() + 1;
}

// `text` on two lines at the blank that balances them best; the text itself
// when it has no blank.
QStringList TwoLines(const QString& text, const QFont& font) {
  const QFontMetricsF fm(font);
  QStringList best{text};
  // Starting from the width of the unbroken text means that a split is taken only if it makes the
  // text narrower. The strict comparison below keeps the earlier blank when two splits are equally
  // wide.
  qreal widest = fm.horizontalAdvance(text);
  // A break position has to be above 0, so the first part is never empty. The blank itself is
  // dropped, and the loop ends when indexOf returns -1.
  for (qsizetype at = text.indexOf(QLatin1Char(' ')); at > 0; at = text.indexOf(QLatin1Char(' '), at + 1)) {
    const QStringList lines{text.left(at), text.mid(at + 1)};
    const qreal wider = std::max(fm.horizontalAdvance(lines[0]), fm.horizontalAdvance(lines[1]));
    if (wider < widest) {
      widest = wider;
      best = lines;
    }
  }
  return best;
}

// The largest font up to `pixelSize` at which the text fits the box, so
// that no label is ever clipped whatever font the system substitutes: on
// one line down to `kSmallestLegiblePixels`, then on two lines broken at a
// blank where the box is tall enough (a longer translation), and only then
// smaller.
constexpr int kSmallestLegiblePixels = 7;
// Returns the font and, through `lines`, the way the text has to be broken: one entry or two. The
// pointer must be valid, because it is written before anything is tested. For a requested size of
// 11 the order is 11 to 7 on one line, 11 to 7 on two lines, 6 on one line, and finally 5 whether
// it fits or not.
QFont FittingFont(const QString& text, const QSizeF& box, int pixelSize, QFont::Weight weight,
                  qreal letterSpacing, QStringList* lines) {
  // The letter spacing has to be part of every candidate font, because it widens the measured
  // text. Measuring without it would accept sizes at which the spaced text overflows.
  auto fontOf = [&](int px) {
    QFont font = SansFont(px, weight);
    if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
  };
  // A caller may ask for less than the legible limit. The limit then drops to the requested size,
  // so that size is still tried first.
  const int legible = std::min(pixelSize, kSmallestLegiblePixels);
  *lines = QStringList{text};
  for (int px = pixelSize; px >= legible; --px)
    if (LinesFit(*lines, box, fontOf(px))) return fontOf(px);
  // Starts again from the full size, because two lines at a large size are preferred to one line
  // below the legible limit.
  for (int px = pixelSize; px >= legible; --px) {
    const QStringList two = TwoLines(text, fontOf(px));
    // TwoLines hands back a single line when there is no useful blank, and that line has already
    // failed in the loop above.
    if (two.size() == 2 && LinesFit(two, box, fontOf(px))) {
      *lines = two;
      return fontOf(px);
    }
  }
  // `lines` still holds the unbroken text here, so the last resort is always a single line.
  for (int px = legible - 1; px > 5; --px)
    if (LinesFit(*lines, box, fontOf(px))) return fontOf(px);
  // Returned without a fit test, so a very long text in a very small box can still exceed it.
  return fontOf(5);
}

// Draws `text` inside `box` at `pixelSize` or smaller. FittingFont chooses the size and the line
// break, so callers can pass translated strings of unknown length without measuring them.
void DrawText(QPainter& p, const QRectF& box, const QString& text, const QColor& color,
              int pixelSize, QFont::Weight weight = QFont::Normal,
              int flags = Qt::AlignCenter, qreal letterSpacing = 0) {
  // Font and pen are restored at the end, so a caller can go on drawing with the pen it had set
  // before the label.
  p.save();
  QStringList lines;
  const QFont font = FittingFont(text, box.size(), pixelSize, weight, letterSpacing, &lines);
  // Records the size actually used, not the one asked for, which is how shrinking becomes visible
  // to ArtworkSmallestTextPixels. Blank text is left out because nothing of it can be seen.
  if (!text.trimmed().isEmpty()) smallestTextPixels = std::min(smallestTextPixels, font.pixelSize());
  p.setFont(font);
  p.setPen(color);
  if (lines.size() == 1) {
    p.drawText(box, flags | Qt::TextSingleLine, text);
  } else {
    // The vertical part of `flags` applies to a single line only; two lines are always centred as
    // a block. The height uses the same formula as LinesFit, so a block of 21 pixels in a box 22
    // high starts half a pixel below its top.
    const QFontMetricsF fm(font);
    const qreal height = fm.ascent() + fm.descent() + (lines.size() - 1) * fm.lineSpacing();
    QRectF line(box.left(), box.center().y() - height / 2, box.width(), fm.ascent() + fm.descent());
    for (const QString& part : lines) {
      // Each part is centred vertically in its own line rectangle, while the caller's horizontal
      // alignment is kept.
      p.drawText(line, (flags & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, part);
      line.translate(0, fm.lineSpacing());
    }
  }
  p.restore();
}

// Angles run counter-clockwise from three o'clock, as in Qt's arc functions. The sine is
// subtracted because y grows downwards: around (8, 8) with radius 5, 90 degrees gives (8, 3).
QPointF PointOnCircle(QPointF center, qreal radius, qreal degrees) {
  const qreal rad = degrees * std::numbers::pi / 180.0;
  return {center.x() + radius * std::cos(rad), center.y() - radius * std::sin(rad)};
}

// A straight arrow with a filled head; the shaft stops where the head begins.
void DrawArrow(QPainter& p, QPointF from, QPointF to, const QColor& color, qreal width,
               qreal headLength, qreal headWidth) {
  const QLineF line(from, to);
  const qreal length = line.length();
  // Without this test, equal end points would lead to a division by zero in the direction below.
  if (length <= 0) return;
  const QPointF dir = (to - from) / length;
  const QPointF normal(-dir.y(), dir.x());
  // Base of the head, measured back from the tip. An arrow from (0, 0) to (20, 0) with a head 5
  // long and 6 wide has its base at (15, 0) and its rear corners at (15, 3) and (15, -3).
  const QPointF base = to - dir * headLength;
  p.save();
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  // The shaft runs half a pixel into the head, so that antialiasing leaves no pale seam between
  // them. The flat cap keeps it from reaching further.
  p.drawLine(from, base + dir * 0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(QPolygonF{to, base + normal * (headWidth / 2), base - normal * (headWidth / 2)});
  p.restore();
}

// ---------------------------------------------------------------- tool bar

void DrawArcArrow(QPainter& p, QPointF c, qreal r, qreal fromDeg, qreal spanDeg,
                  const QColor& color, qreal width) {
  p.save();
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  // Qt counts arc angles in sixteenths of a degree. The arc stops 8 degrees early to make room for
  // the head, which assumes a positive, counter-clockwise span.
  p.drawArc(box, static_cast<int>(fromDeg * 16), static_cast<int>((spanDeg - 8) * 16));
  const qreal endDeg = fromDeg + spanDeg;
  const qreal rad = endDeg * std::numbers::pi / 180.0;
  // The head starts 10 degrees before the end and so overlaps the arc by 2. For a start of 20 and
  // a span of 150 the arc ends at 162 degrees, and the head is anchored at 160 and points onwards.
  const QPointF end = PointOnCircle(c, r, endDeg - 10);
  // Direction of increasing angle on the screen, with y pointing down. It is taken at the end
  // angle and not at the anchor, which turns the head slightly inwards along the curve.
  const QPointF tangent(-std::sin(rad), -std::cos(rad));
  const QPointF radial(std::cos(rad), -std::sin(rad));
  const qreal h = width * 1.7;
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(QPolygonF{end + tangent * h * 1.2, end + radial * h - tangent * 0.2,
                          end - radial * h - tangent * 0.2});
  p.restore();
}

void DrawReconnectIcon(QPainter& p) {
  const QPointF c(8, 8);
  // The two arcs start 180 degrees apart and span 150 each, which leaves 30 degrees between the
  // end of one and the start of the other.
  DrawArcArrow(p, c, 5.2, 20, 150, kAccent, 1.9);
  DrawArcArrow(p, c, 5.2, 200, 150, kAccent, 1.9);
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawEllipse(c, 1.9, 1.9);
}

void DrawOpenFolderIcon(QPainter& p) {
  const QColor outline(0xA8, 0x6D, 0x0E);
  QPainterPath back;
  back.moveTo(1.5, 3.0);
  back.lineTo(6.0, 3.0);
  back.lineTo(7.5, 4.5);
  back.lineTo(13.5, 4.5);
  back.lineTo(13.5, 13.5);
  back.lineTo(1.5, 13.5);
  back.closeSubpath();
  p.setPen(QPen(outline, 1.0));
  p.setBrush(QColor(0xDB, 0x9B, 0x2E));
  p.drawPath(back);
  // The order of layers makes the folder look open: back, paper, front flap. The paper reaches
  // from 6 to 9, but the flap starts at 7.5 and covers its lower half.
  p.setPen(Qt::NoPen);
  p.setBrush(kWhite);
  p.drawRect(QRectF(3, 6, 9, 3));
  QPainterPath front;
  front.moveTo(4.0, 7.5);
  front.lineTo(15.5, 7.5);
  front.lineTo(13.5, 13.5);
  front.lineTo(1.5, 13.5);
  front.closeSubpath();
  QLinearGradient g(0, 7.5, 0, 13.5);
  g.setColorAt(0, QColor(0xFB, 0xD3, 0x6E));
  g.setColorAt(1, QColor(0xF0, 0xB2, 0x3E));
  p.setPen(QPen(outline, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(g);
  p.drawPath(front);
}

void DrawSaveIcon(QPainter& p) {
  QLinearGradient g(0, 1.5, 0, 14.5);
  g.setColorAt(0, kAccentLight);
  g.setColorAt(1, kAccent);
  p.setPen(QPen(kAccentDark, 1.0));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE6, 0xEC, 0xF4));
  p.drawRect(QRectF(4.5, 2, 7, 4.5));
  p.setBrush(kAccentDark);
  p.drawRect(QRectF(9, 2.8, 1.6, 3));
  p.setBrush(kWhite);
  p.drawRoundedRect(QRectF(3.5, 8.5, 9, 5.5), 0.8, 0.8);
  p.setPen(QPen(kGreyLight, 1.0));
  p.drawLine(QPointF(5, 10.5), QPointF(11, 10.5));
  p.drawLine(QPointF(5, 12.5), QPointF(9.5, 12.5));
}

// Draws a page whose top right corner is cut off diagonally by `fold`, then fills in the folded
// triangle. `fold` has to stay below the width and height of `r`, or the outline crosses itself.
void DrawDocumentPage(QPainter& p, const QRectF& r, qreal fold) {
  QPainterPath page;
  page.moveTo(r.left(), r.top());
  page.lineTo(r.right() - fold, r.top());
  page.lineTo(r.right(), r.top() + fold);
  page.lineTo(r.right(), r.bottom());
  page.lineTo(r.left(), r.bottom());
  page.closeSubpath();
  p.setPen(QPen(QColor(0x74, 0x80, 0x8D), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(kWhite);
  p.drawPath(page);
  QPainterPath corner;
  corner.moveTo(r.right() - fold, r.top());
  corner.lineTo(r.right() - fold, r.top() + fold);
  corner.lineTo(r.right(), r.top() + fold);
  corner.closeSubpath();
  // The pen is still the one of the page outline, so the crease and the page edge match.
  p.setBrush(kGreyPale);
  p.drawPath(corner);
}

void DrawSaveReportIcon(QPainter& p) {
  DrawDocumentPage(p, QRectF(2.5, 0.5, 11, 15), 3.5);
  const QRectF table(4.5, 6.5, 7, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawRect(QRectF(table.left(), table.top(), table.width(), 2));
  p.setPen(QPen(kGreen, 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawRect(table);
  p.drawLine(QPointF(8, table.top()), QPointF(8, table.bottom()));
  p.drawLine(QPointF(table.left(), 11), QPointF(table.right(), 11));
}

void DrawPortConfigIcon(QPainter& p) {
  QLinearGradient g(0, 2, 0, 14);
  g.setColorAt(0, QColor(0xE8, 0xEC, 0xF0));
  g.setColorAt(1, QColor(0xC6, 0xCD, 0xD5));
  p.setPen(QPen(QColor(0x6B, 0x77, 0x85), 1.0));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 1.5, 1.5);
  for (int i = 0; i < 2; ++i) {
    const qreal x = 2.0 + i * 6.5;
    QPainterPath jack;
    jack.addRect(QRectF(x, 6, 5, 3.5));
    jack.addRect(QRectF(x + 1.5, 9.5, 2, 2));
    jack.setFillRule(Qt::WindingFill);
    p.setPen(Qt::NoPen);
    p.setBrush(kSlateDark);
    // The jack is a wide rectangle with a narrower one for the latch touching it below. Merging
    // both into one outline avoids a visible seam where they meet.
    p.drawPath(jack.simplified());
    p.setBrush(i == 0 ? kGreenLight : kAmber);
    p.drawRect(QRectF(x, 4, 2, 1.2));
    p.setBrush(kGreenLight);
    p.drawRect(QRectF(x + 3, 4, 2, 1.2));
  }
}

void DrawSettingsIcon(QPainter& p) {
  const std::array<qreal, 3> rows = {3.5, 8.0, 12.5};
  // Horizontal knob positions, matched to `rows` by index.
  const std::array<qreal, 3> knobs = {5.0, 10.5, 7.0};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The pen has to be set again for every row, because drawing the knob replaces it.
    p.setPen(QPen(kGrey, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1.5, rows[i]), QPointF(14.5, rows[i]));
    p.setPen(QPen(kWhite, 0.8));
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(knobs[i], rows[i]), 2.3, 2.3);
  }
}

void DrawReportIcon(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawRect(QRectF(3.5, 7.5, 3, 6));
  p.setBrush(kGreen);
  p.drawRect(QRectF(7.5, 3, 3, 10.5));
  p.setBrush(kAmber);
  p.drawRect(QRectF(11.5, 9.5, 3, 4));
  p.setPen(QPen(kInk, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF{QPointF(1.5, 1.5), QPointF(1.5, 14.5), QPointF(15, 14.5)});
}

// Draws the tool bar icons side by side into one image of 7 * 16 = 112 by 16 pixels. The order of
// the table is the order in the strip, so moving an entry changes the index under which its icon
// is found after cutting.
QImage ToolBarStrip() {
  using IconFn = void (*)(QPainter&);
  constexpr std::array<IconFn, 7> icons = {DrawReconnectIcon, DrawOpenFolderIcon,
                                           DrawSaveIcon,      DrawSaveReportIcon,
                                           DrawPortConfigIcon, DrawSettingsIcon,
                                           DrawReportIcon};
  QImage layer = NewLayer(kToolIconSize * static_cast<int>(icons.size()), kToolIconSize);
  QPainter p(&layer);
  Prepare(p);
  for (std::size_t i = 0; i < icons.size(); ++i) {
    // Saving and restoring undoes the shift and the clip as well as leftover pens and brushes, so
    // each icon starts from the same state.
    p.save();
    p.translate(static_cast<qreal>(i) * kToolIconSize, 0);
    // Set after the shift, so the clip is in the icon's own coordinates. It keeps strokes near an
    // edge from spilling into the neighbouring icon.
    p.setClipRect(QRectF(0, 0, kToolIconSize, kToolIconSize));
    icons[i](p);
    p.restore();
  }
  // The painter has to finish before the layer is read by OntoKey. The other drawing functions
  // keep the same order.
  p.end();
  return OntoKey(layer);
}

// ---------------------------------------------------------------- program mark

// The program's mark: a rounded square with two opposed arrows (traffic
// forwarded both ways through a switch).
void DrawProgramMark(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom,
                     const QColor& glyph, bool withStatusDot) {
  // All proportions derive from the width, so `r` is expected to be square.
  const qreal s = r.width();
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(r, s * 0.22, s * 0.22);
  // The lower limits keep the arrows visible at small sizes. At a width of 16 the scaled values
  // are just 1.6 and 3.2, so the limits only take over below that; at 36 the stroke is 3.6 and the
  // head 7.2.
  const qreal stroke = std::max(1.6, s * 0.1);
  const qreal head = std::max(3.2, s * 0.2);
  const qreal left = r.left() + s * 0.18;
  const qreal right = r.right() - s * 0.18;
  DrawArrow(p, QPointF(left, r.top() + s * 0.35), QPointF(right, r.top() + s * 0.35), glyph,
            stroke, head, head * 1.25);
  DrawArrow(p, QPointF(right, r.top() + s * 0.66), QPointF(left, r.top() + s * 0.66), glyph,
            stroke, head, head * 1.25);
  if (withStatusDot) {
    // The centre of the dot lies three quarters of its diameter inside the corner, which leaves a
    // quarter as margin. For a mark 36 wide the diameter is 7.2 and the margin 1.8, less half of
    // the outline.
    const qreal d = s * 0.2;
    p.setPen(QPen(glyph, std::max(1.0, s * 0.035)));
    p.setBrush(kGreenLight);
    p.drawEllipse(QPointF(r.right() - d * 0.75, r.bottom() - d * 0.75), d / 2, d / 2);
  }
  p.restore();
}

// ---------------------------------------------------------------- banners

QImage TitleBanner(const QString& title, const QString& edition) {
  constexpr int w = 454, h = 54;
  // This image is not cleared and not keyed. That works because the background gradient below
  // covers the whole area with opaque colour.
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  Prepare(p);
  QLinearGradient bg(0, 0, w, 0);
  bg.setColorAt(0, kAccentDark);
  bg.setColorAt(0.55, kAccent);
  bg.setColorAt(1, QColor(0x2E, 0x67, 0xB3));
  p.fillRect(QRect(0, 0, w, h), bg);
  QLinearGradient gloss(0, 0, 0, h);
  gloss.setColorAt(0, QColor(255, 255, 255, 34));
  gloss.setColorAt(0.5, QColor(255, 255, 255, 8));
  // The two stops at 0.5 and 0.51 give the gloss a hard lower edge at mid-height instead of a
  // gradual fade.
  gloss.setColorAt(0.51, QColor(255, 255, 255, 0));
  p.fillRect(QRect(0, 0, w, h), gloss);

  // Faint traffic lanes on the right: frames flowing through the switch.
  p.setPen(Qt::NoPen);
  for (int lane = 0; lane < 4; ++lane) {
    const qreal y = 9.5 + lane * 10.5;
    // Odd lanes are shifted by 9 pixels, so the blocks do not line up in columns.
    const qreal offset = (lane % 2) * 9.0;
    for (int i = 0; i < 12; ++i) {
      const qreal x = 300 + offset + i * 13.5;
      // The shifted lanes need this exit: their twelfth block would start at 300 + 9 + 148.5 =
      // 457.5, beyond the width of 454.
      if (x > w) break;
      // The blocks grow more opaque towards the right: alpha is 10 at x = 300 and 48 at x = 448.5.
      const int alpha = std::clamp(static_cast<int>(10 + (x - 300) * 0.26), 10, 52);
      p.setBrush(QColor(255, 255, 255, alpha));
      p.drawRoundedRect(QRectF(x, y, 9, 5), 1.2, 1.2);
    }
  }
  p.setBrush(QColor(255, 255, 255, 28));
  p.drawRect(QRectF(290, 0, 1, h));

  DrawProgramMark(p, QRectF(11, 9, 36, 36), kWhite, QColor(0xD6, 0xE3, 0xF5), kAccent, true);

  const QRectF titleBox(58, 5, 380, 29);
  QFont big = SansFont(24, QFont::Bold);
  QFont light = SansFont(20, QFont::Normal);
  // The blank is part of the edition text, so the gap before it scales with the lighter font and
  // is included in the measured width.
  const QString editionText = edition.isEmpty() ? QString() : QStringLiteral(" ") + edition;
  // Shrink both parts together if the whole line would not fit.
  for (int px = 24; px > 10; --px) {
    // The edition is set at 84 percent of the title size, for example 24 and 20 pixels. If no size
    // fits, the loop runs out and leaves both parts at the values for 11 pixels.
    big = SansFont(px, QFont::Bold);
    light = SansFont(px * 0.84, QFont::Normal);
    if (QFontMetricsF(big).horizontalAdvance(title) +
            QFontMetricsF(light).horizontalAdvance(editionText) <=
        titleBox.width())
      break;
  }
  // Both parts share one baseline, since centring each of them would make the smaller one float.
  // They are drawn directly and not through DrawText, so their sizes do not count towards the
  // smallest text size.
  const qreal baseline = 31;
  p.setFont(big);
  p.setPen(kWhite);
  p.drawText(QPointF(titleBox.left(), baseline), title);
  if (!editionText.isEmpty()) {
    p.setFont(light);
    p.setPen(QColor(0xD2, 0xE0, 0xF4));
    p.drawText(QPointF(titleBox.left() + QFontMetricsF(big).horizontalAdvance(title), baseline),
               editionText);
  }
  DrawText(p, QRectF(59, 35, 300, 15), QCoreApplication::translate("Artwork", "Switch benchmark suite \u00B7 RFC 2889"),
           QColor(0xBF, 0xD3, 0xEF), 11, QFont::Normal, Qt::AlignLeft | Qt::AlignVCenter);

  // Drawn last, so that this line along the bottom edge lies on top of the background and the
  // faint divider.
  p.fillRect(QRectF(0, h - 2, w, 2), QColor(0x5B, 0x8F, 0xD6));
  p.end();
  return image;
}

QImage MakerLogo() {
  QImage layer = NewLayer(146, 31);
  QPainter p(&layer);
  Prepare(p);
  const QPointF c(15.5, 15.5);
  p.setPen(QPen(kAccent, 4.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, 10.5, 10.5);
  p.setPen(QPen(kGreen, 4.2, Qt::SolidLine, Qt::RoundCap));
  // The stroke starts about 5.7 pixels from the centre and ends about 15.6 from it, so it crosses
  // the ring, whose outer edge is at 12.5. It must be drawn after the ring to lie on top of it.
  p.drawLine(QPointF(19.5, 19.5), QPointF(26.5, 26.5));
  p.setPen(Qt::NoPen);
  p.setBrush(kAccentLight);
  p.drawEllipse(c, 3.2, 3.2);
  DrawText(p, QRectF(33, 1, 112, 29), QStringLiteral("Quelvar"), kInk, 21, QFont::Bold,
           Qt::AlignLeft | Qt::AlignVCenter, 0.5);
  p.end();
  return OntoKey(layer);
}

QImage DemoBadge() {
  QImage layer = NewLayer(85, 19);
  QPainter p(&layer);
  Prepare(p);
  // The half-pixel offset makes a pen one pixel wide cover whole pixels. On whole coordinates,
  // antialiasing would spread the border over two paler rows.
  const QRectF r(0.5, 0.5, 84, 18);
  QLinearGradient g(0, 0, 0, 19);
  g.setColorAt(0, kAmberLight);
  g.setColorAt(1, kAmber);
  p.setPen(QPen(kAmberDark, 1.0));
  p.setBrush(g);
  p.drawRoundedRect(r, 4.5, 4.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x4A, 0x32, 0x08));
  p.drawEllipse(QPointF(13, 9.5), 2.2, 2.2);
  p.drawEllipse(QPointF(72, 9.5), 2.2, 2.2);
  DrawText(p, QRectF(18, 1, 49, 17), QStringLiteral("DEMO"), QColor(0x3B, 0x28, 0x06), 12,
           QFont::Bold, Qt::AlignCenter, 1.5);
  p.end();
  return OntoKey(layer);
}

// The two brand badges that alternate beside the Run/Stop strip while a
// tester is connected: the maker's mark, then the program's name.
QImage BrandBadge(bool makerMark) {
  QImage layer = NewLayer(127, 32);
  QPainter p(&layer);
  Prepare(p);
  const QRectF r(1, 1, 125, 30);
  QLinearGradient g(0, 0, 0, 32);
  g.setColorAt(0, kWhite);
  g.setColorAt(1, kAccentPale);
  p.setPen(QPen(kGreyLight, 1.0));
  p.setBrush(g);
  p.drawRoundedRect(r, 6, 6);
  if (makerMark) {
    const QPointF c(16, 16);
    p.setPen(QPen(kAccent, 3.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 8, 8);
    p.setPen(QPen(kGreen, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 19), QPointF(24.5, 24.5));
    DrawText(p, QRectF(30, 3, 92, 26), QStringLiteral("Quelvar"), kInk, 16, QFont::Bold,
             Qt::AlignLeft | Qt::AlignVCenter, 0.5);
  } else {
    DrawText(p, QRectF(4, 3, 119, 26), QStringLiteral("Orvix-2889"), kAccent, 15, QFont::Bold, Qt::AlignCenter);
  }
  p.end();
  return OntoKey(layer);
}

QImage IdleIndicator() {
  QImage layer = NewLayer(20, 20);
  QPainter p(&layer);
  Prepare(p);
  QLinearGradient g(0, 1, 0, 19);
  g.setColorAt(0, QColor(0xA9, 0xB2, 0xBC));
  g.setColorAt(1, QColor(0x84, 0x8E, 0x9A));
  p.setPen(QPen(QColor(0x6E, 0x78, 0x84), 1.0));
  p.setBrush(g);
  p.drawEllipse(QPointF(10, 10), 8.5, 8.5);
  p.setPen(Qt::NoPen);
  p.setBrush(kWhite);
  // The two bars span 6.8 to 9.2 and 10.8 to 13.2, which is symmetrical about the centre of the
  // disc at 10.
  p.drawRoundedRect(QRectF(6.8, 6, 2.4, 8), 0.8, 0.8);
  p.drawRoundedRect(QRectF(10.8, 6, 2.4, 8), 0.8, 0.8);
  p.end();
  return OntoKey(layer);
}

// ---------------------------------------------------------------- LED bars

enum class LedState { kOff, kGreen, kGreenDim, kRed };

// Draws four LED segments from left to right on a dark bar. Both the still pictures and the link
// activity animation are built from it.
QImage LedBar(const std::array<LedState, 4>& leds) {
  QImage layer = NewLayer(21, 9);
  QPainter p(&layer);
  Prepare(p);
  p.setPen(QPen(kSlateDark, 1.0));
  p.setBrush(kSlate);
  p.drawRoundedRect(QRectF(0.5, 0.5, 20, 8), 2, 2);
  p.setPen(Qt::NoPen);
  for (std::size_t i = 0; i < leds.size(); ++i) {
    // The segments are 3.5 wide with a gap of 1. The last one ends at 2 + 3 * 4.5 + 3.5 = 19, one
    // pixel inside the border, just as the first one starts.
    const QRectF seg(2 + static_cast<qreal>(i) * 4.5, 2, 3.5, 5);
    QColor top, bottom;
    // Every state has to set both colours, because a default constructed QColor is invalid. There
    // is no default case, so a new state needs its own entry here.
    switch (leds[i]) {
      case LedState::kGreen: top = QColor(0x7E, 0xE0, 0xA2); bottom = kGreenLight; break;
      case LedState::kGreenDim: top = QColor(0x2F, 0x5E, 0x45); bottom = QColor(0x27, 0x4E, 0x3A); break;
      case LedState::kRed: top = QColor(0xF0, 0x80, 0x70); bottom = kRed; break;
      case LedState::kOff: top = QColor(0x6A, 0x73, 0x7F); bottom = QColor(0x55, 0x5E, 0x69); break;
    }
    QLinearGradient g(seg.topLeft(), seg.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.drawRect(seg);
  }
  p.end();
  return OntoKey(layer);
}

// ---------------------------------------------------------------- tester fronts

enum class PortKind { kRj45, kSfpPlus };

// TesterFront fills this struct by position, and its fields all have the same type. Changing their
// order would swap colours without a compile error.
struct FrontStyle {
  QColor top, bottom, edge, text, subText, bay, label;
};

void DrawRj45(QPainter& p, const QRectF& r) {
  QLinearGradient metal(r.topLeft(), r.bottomLeft());
  metal.setColorAt(0, QColor(0xD9, 0xDE, 0xE4));
  metal.setColorAt(1, QColor(0xA3, 0xAC, 0xB6));
  p.setPen(QPen(QColor(0x5E, 0x68, 0x74), 1.0));
  p.setBrush(metal);
  p.drawRoundedRect(r, 1.5, 1.5);
  const qreal cx = r.center().x();
  // Outline of the opening: a wide rectangle with a notch 8 pixels wide below it for the latch,
  // centred on the jack.
  QPainterPath hole;
  hole.moveTo(r.left() + 3, r.top() + 4);
  hole.lineTo(r.right() - 3, r.top() + 4);
  hole.lineTo(r.right() - 3, r.bottom() - 6);
  hole.lineTo(cx + 4, r.bottom() - 6);
  hole.lineTo(cx + 4, r.bottom() - 3);
  hole.lineTo(cx - 4, r.bottom() - 3);
  hole.lineTo(cx - 4, r.bottom() - 6);
  hole.lineTo(r.left() + 3, r.bottom() - 6);
  hole.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x12, 0x16, 0x1C));
  p.drawPath(hole);
  p.setPen(QPen(QColor(0xD4, 0xAF, 0x4A), 1.0));
  for (int i = 0; i < 8; ++i) {
    // Eight contacts have seven gaps between them. In a jack 26 wide the spacing is 15 / 7, about
    // 2.1 pixels, and the outer contacts stand 5.5 from either side.
    const qreal x = r.left() + 5.5 + i * ((r.width() - 11) / 7.0);
    p.drawLine(QPointF(x, r.top() + 5), QPointF(x, r.top() + 8));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(kGreenLight);
  p.drawRect(QRectF(r.left() + 1.5, r.top() + 1, 4, 2));
  p.setBrush(kAmber);
  p.drawRect(QRectF(r.right() - 5.5, r.top() + 1, 4, 2));
}

void DrawSfpCage(QPainter& p, const QRectF& r) {
  QLinearGradient metal(r.topLeft(), r.bottomLeft());
  metal.setColorAt(0, QColor(0xE2, 0xE6, 0xEA));
  metal.setColorAt(1, QColor(0x9C, 0xA5, 0xAF));
  p.setPen(QPen(QColor(0x5E, 0x68, 0x74), 1.0));
  p.setBrush(metal);
  p.drawRect(r);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x12, 0x16, 0x1C));
  // The dark opening leaves a metal rim of 3 pixels at the sides and 4 above and below, so a cage
  // of 28 by 17 gets a slot of 22 by 9.
  const QRectF slot = r.adjusted(3, 4, -3, -4);
  p.drawRect(slot);
  // Spring fingers along the cage mouth.
  p.setPen(QPen(QColor(0x7C, 0x86, 0x92), 1.0));
  // Steps by a fixed distance instead of a count, so the number of fingers follows the width of
  // the cage. A width of 28 gives eight, at offsets 3 to 24.
  for (qreal x = r.left() + 3; x < r.right() - 2; x += 3)
    p.drawLine(QPointF(x, r.top() + 1), QPointF(x, r.top() + 2.5));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3A, 0x42, 0x4D));
  p.drawRect(QRectF(slot.left() + 2, slot.center().y() - 1, slot.width() - 4, 2));
}

// Paints the front from back to front: shadow, body, stripe and texts, LEDs, then the port bay.
// The coordinates are fixed for a layer of 180 by 64, and only texts, colours and port type vary.
QImage TesterFront(const QString& model, PortKind kind, const FrontStyle& st) {
  QImage layer = NewLayer(180, 64);
  QPainter p(&layer);
  Prepare(p);
  const QRectF body(1.5, 3.5, 177, 57);
  // Soft shadow below the body.
  p.setPen(Qt::NoPen);
  // The shadow's alpha of 40 lies above the key threshold, so OntoKey turns it into opaque grey:
  // (240 * 215 + 127) / 255 = 202. At an alpha below 16 the shadow would vanish into the key
  // colour.
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawRoundedRect(body.translated(0, 1.5), 6, 6);
  QLinearGradient g(body.topLeft(), body.bottomLeft());
  g.setColorAt(0, st.top);
  g.setColorAt(1, st.bottom);
  p.setPen(QPen(st.edge, 1.0));
  p.setBrush(g);
  p.drawRoundedRect(body, 6, 6);
  // Accent stripe along the top of the front panel.
  p.setPen(Qt::NoPen);
  p.setBrush(kAccentLight);
  p.drawRoundedRect(QRectF(9, 8, 4, 28), 1.5, 1.5);

  DrawText(p, QRectF(17, 7, 78, 11), QStringLiteral("Quelvar"), st.subText, 9, QFont::Bold,
           Qt::AlignLeft | Qt::AlignVCenter, 0.6);
  DrawText(p, QRectF(17, 18, 80, 19), model, st.text, 15, QFont::Bold,
           Qt::AlignLeft | Qt::AlignVCenter);

  // Status LEDs.
  const std::array<QString, 2> ledNames = {QStringLiteral("PWR"), QStringLiteral("LINK")};
  for (int i = 0; i < 2; ++i) {
    const qreal x = 12 + i * 34;
    p.setPen(Qt::NoPen);
    p.setBrush(i == 0 ? kGreenLight : kAmber);
    p.drawEllipse(QPointF(x + 3, 48), 2.6, 2.6);
    DrawText(p, QRectF(x + 8, 42, 24, 12), ledNames[static_cast<std::size_t>(i)], st.subText, 8,
             QFont::Bold, Qt::AlignLeft | Qt::AlignVCenter);
  }

  // Port bay with Port A and Port B.
  const QRectF bay(98, 9, 74, 46);
  p.setPen(QPen(st.edge, 1.0));
  p.setBrush(st.bay);
  p.drawRoundedRect(bay, 3.5, 3.5);
  const std::array<QString, 2> names = {QStringLiteral("A"), QStringLiteral("B")};
  for (int i = 0; i < 2; ++i) {
    // The bay is 74 wide, so each port gets a column of 37. Their centres are at 116.5 and 153.5.
    const qreal cx = bay.left() + 18.5 + i * 37;
    DrawText(p, QRectF(cx - 10, bay.top() + 2, 20, 12), names[static_cast<std::size_t>(i)],
             st.label, 11, QFont::Bold, Qt::AlignCenter);
    if (kind == PortKind::kRj45) {
      DrawRj45(p, QRectF(cx - 13, bay.top() + 16, 26, 24));
    } else {
      // The cage is less tall than the RJ45 jack and has no LEDs of its own. They are drawn in the
      // space below it, whereas DrawRj45 puts them inside the jack.
      DrawSfpCage(p, QRectF(cx - 14, bay.top() + 19, 28, 17));
      p.setPen(Qt::NoPen);
      p.setBrush(kGreenLight);
      p.drawRect(QRectF(cx - 14, bay.top() + 39, 5, 2));
      p.setBrush(kAmber);
      p.drawRect(QRectF(cx + 9, bay.top() + 39, 5, 2));
    }
  }
  p.end();
  return OntoKey(layer);
}

// Maps a picture id to a model name, a port type and a colour scheme. An id that is not listed
// gives a null image.
QImage TesterFront(int id) {
  const FrontStyle dark{QColor(0x48, 0x52, 0x5F), QColor(0x2A, 0x31, 0x3B), QColor(0x1A, 0x1F, 0x26),
                        kWhite, QColor(0xA9, 0xB4, 0xC1), QColor(0x1E, 0x24, 0x2C), kWhite};
  const FrontStyle silver{QColor(0xF3, 0xF5, 0xF7), QColor(0xCD, 0xD3, 0xDA), QColor(0x8E, 0x98, 0xA4),
                          kInk, kInkSoft, QColor(0xB7, 0xBF, 0xC8), kInk};
  const FrontStyle navy{QColor(0x25, 0x3A, 0x5A), QColor(0x13, 0x1F, 0x33), QColor(0x0B, 0x13, 0x20),
                        kWhite, QColor(0x9F, 0xB6, 0xD6), QColor(0x0E, 0x17, 0x26), kWhite};
  switch (id) {
    case 166: return TesterFront(QStringLiteral("ZyTarn-301"), PortKind::kRj45, dark);
    case 213: return TesterFront(QStringLiteral("ZyTarn-101"), PortKind::kRj45, silver);
    case 217: return TesterFront(QStringLiteral("ZyTarn-801"), PortKind::kSfpPlus, navy);
    default: return {};
  }
}

// ---------------------------------------------------------------- test diagrams

constexpr int kDiagramWidth = 200;
constexpr int kDiagramHeight = 104;
const QColor kLane(0x8E, 0x98, 0xA4);
const QColor kFrameBlue(0x3F, 0x74, 0xBF);

// Common base of the test diagrams. The constructor draws the title, the tester and the DUT; the
// diagram function then adds lanes, frames and extras, and calls Finish at the end. `layer` has to
// stay declared before `p`: members are initialised in that order, the painter opens on the layer,
// and on destruction the painter goes first.
struct Diagram {
  QImage layer = NewLayer(kDiagramWidth, kDiagramHeight);
  QPainter p;
  QRectF tester;
  QRectF dut;
  // Heights of the two lanes. Tester ports and DUT ports are placed at the same values, so a
  // horizontal lane meets a jack at both ends.
  qreal laneA = 41;
  qreal laneB = 83;

  Diagram(const QString& title, qreal testerX, qreal dutX) : p(&layer) {
    Prepare(p);
    DrawText(p, QRectF(2, 0, kDiagramWidth - 4, 14), title, kAccentDark, 11, QFont::Bold,
             Qt::AlignCenter);
    // Both rectangles have to be set before the devices are drawn and before LaneStart or LaneEnd
    // is used. With testerX 3 and dutX 96 the lanes run from 42 to 95.
    tester = QRectF(testerX, 18.5, 38, 83);
    dut = QRectF(dutX, 18.5, 46, 83);
    DrawTester();
    DrawDut();
  }

  // Ends the painter, so nothing more can be drawn afterwards. It has to be the last call on a
  // diagram.
  QImage Finish() {
    p.end();
    return OntoKey(layer);
  }

  qreal LaneStart() const { return tester.right() + 1; }
  qreal LaneEnd() const { return dut.left() - 1; }

  void DrawTester() {
    QLinearGradient g(tester.topLeft(), tester.bottomLeft());
    g.setColorAt(0, QColor(0x48, 0x52, 0x5F));
    g.setColorAt(1, kSlateDark);
    p.setPen(QPen(kSlateDark, 1.0));
    p.setBrush(g);
    p.drawRoundedRect(tester, 4, 4);
    DrawText(p, QRectF(tester.left() + 2, tester.top() + 2, tester.width() - 4, 10),
             QStringLiteral("ZyTarn"), QColor(0xC9, 0xD3, 0xDE), 8, QFont::Bold);
    DrawTesterPort(laneA, QStringLiteral("A"));
    DrawTesterPort(laneB, QStringLiteral("B"));
  }

  void DrawTesterPort(qreal y, const QString& name) {
    const QRectF jack(tester.right() - 14, y - 6, 11, 12);
    DrawText(p, QRectF(tester.left() + 3, y - 7, 18, 14), name, kWhite, 12, QFont::Bold);
    p.setPen(QPen(QColor(0x9C, 0xA6, 0xB2), 1.0));
    p.setBrush(QColor(0x12, 0x16, 0x1C));
    p.drawRoundedRect(jack, 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreenLight);
    p.drawRect(QRectF(jack.left() + 2, jack.top() + 2, 3, 1.5));
  }

  void DrawDut() {
    QLinearGradient g(dut.topLeft(), dut.bottomLeft());
    g.setColorAt(0, kAccentLight);
    g.setColorAt(1, kAccent);
    p.setPen(QPen(kAccentDark, 1.0));
    p.setBrush(g);
    p.drawRoundedRect(dut, 4, 4);
    DrawText(p, QRectF(dut.left() + 2, dut.top() + 2, dut.width() - 4, 13), QStringLiteral("DUT"),
             kWhite, 11, QFont::Bold);
    // Switch glyph: traffic crossing in both directions.
    const qreal cx = dut.center().x(), cy = dut.center().y() + 2;
    const QColor glyph(255, 255, 255, 215);
    DrawArrow(p, QPointF(cx - 9, cy - 5), QPointF(cx + 9, cy - 5), glyph, 2.0, 5, 6);
    DrawArrow(p, QPointF(cx + 9, cy + 5), QPointF(cx - 9, cy + 5), glyph, 2.0, 5, 6);
    // The ports facing the tester are part of every diagram. Ports on the right side are added by
    // those diagrams that send something out there.
    DrawDutPort(laneA, true);
    DrawDutPort(laneB, true);
  }

  void DrawDutPort(qreal y, bool leftSide) {
    // `y` is the centre of the jack. On either side it stays within the DUT body, 3 pixels from
    // the left edge or 1 from the right.
    const QRectF jack(leftSide ? dut.left() + 3 : dut.right() - 8, y - 4, 7, 8);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.0));
    p.setBrush(kAccentDark);
    p.drawRect(jack);
  }

  void Lane(QPointF from, QPointF to) { DrawArrow(p, from, to, kLane, 1.5, 6, 6); }

  void Frame(QPointF center, const QColor& color, qreal w = 8, qreal h = 6) {
    p.setPen(QPen(color.darker(130), 1.0));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(center.x() - w / 2, center.y() - h / 2, w, h), 1.2, 1.2);
  }

  void ErrorFrame(QPointF center) {
    // The cross is drawn on top of a frame of the default 8 by 6 size, and its arms are measured
    // for that size.
    Frame(center, kRed);
    p.setPen(QPen(kWhite, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(center + QPointF(-1.8, -1.6), center + QPointF(1.8, 1.6));
    p.drawLine(center + QPointF(-1.8, 1.6), center + QPointF(1.8, -1.6));
  }

  // Frames spread evenly along a horizontal lane, leaving room for the head.
  void FramesOnLane(qreal y, qreal x0, qreal x1, int count, const QColor& color) {
    // The range is divided into equal slots with a frame in the middle of each. From 42 to 89 with
    // 4 frames the step is 11.75 and the first centre is 47.875. Frames are centred 6 pixels above
    // the lane so that its line stays visible.
    const qreal step = (x1 - x0) / count;
    for (int i = 0; i < count; ++i) Frame(QPointF(x0 + step * (i + 0.5), y - 6), color);
  }

  void PortStub(QPointF center) {
    p.setPen(QPen(kInkSoft, 1.0));
    p.setBrush(kGreyPale);
    p.drawRoundedRect(QRectF(center.x() - 5, center.y() - 5, 10, 10), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kSlate);
    p.drawRect(QRectF(center.x() - 2.5, center.y() - 2, 5, 4));
  }

  void SmallText(const QRectF& box, const QString& text, const QColor& color, int px = 8) {
    DrawText(p, box, text, color, px, QFont::Bold, Qt::AlignCenter);
  }
};

// Draws an address table with `rows` rows: those below index `filled` hold entries, row `writing`
// is shown in green as being written, and the others are empty with a dashed outline. Filled rows
// are tested first, so `writing` only shows when it is not below `filled`; -1 means none.
void DrawMacTable(Diagram& d, const QRectF& r, int rows, int filled, int writing) {
  QPainter& p = d.p;
  p.setPen(QPen(kGrey, 1.0));
  p.setBrush(kWhite);
  p.drawRoundedRect(r, 2.5, 2.5);
  const QRectF header(r.left(), r.top(), r.width(), 11);
  QPainterPath head;
  head.addRoundedRect(header, 2.5, 2.5);
  // The second rectangle squares off the lower corners, so the header is rounded only where it
  // follows the top of the table.
  head.addRect(QRectF(header.left(), header.top() + 5, header.width(), header.height() - 5));
  head.setFillRule(Qt::WindingFill);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawPath(head.simplified());
  DrawText(p, header.adjusted(1, 0, -1, 0), QStringLiteral("MAC"), kWhite, 8, QFont::Bold);
  // The header and margins take 13 pixels. A table 70 high with 6 rows gives 9.5 per row, of which
  // 7.5 are drawn, and the last row ends 2.5 above the bottom.
  const qreal rowH = (r.height() - 13) / rows;
  for (int i = 0; i < rows; ++i) {
    const QRectF row(r.left() + 3, r.top() + 12.5 + i * rowH, r.width() - 6, rowH - 2);
    if (i < filled) {
      p.setPen(Qt::NoPen);
      p.setBrush(kAccentPale);
      p.drawRoundedRect(row, 1, 1);
      p.setBrush(kAccentLight);
      p.drawRoundedRect(QRectF(row.left() + 2, row.center().y() - 1, row.width() * 0.55, 2), 1, 1);
      p.setBrush(kGrey);
      p.drawRoundedRect(QRectF(row.right() - 7, row.center().y() - 1, 5, 2), 1, 1);
    } else if (i == writing) {
      p.setPen(QPen(kGreen, 1.0));
      p.setBrush(QColor(0xD6, 0xEF, 0xE0));
      p.drawRoundedRect(row, 1, 1);
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      p.drawRoundedRect(QRectF(row.left() + 2, row.center().y() - 1, row.width() * 0.35, 2), 1, 1);
    } else {
      p.setPen(QPen(kGreyLight, 1.0, Qt::DashLine));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(row, 1, 1);
    }
  }
}

void DrawStopwatch(QPainter& p, QPointF c, qreal r) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawRoundedRect(QRectF(c.x() - 2.5, c.y() - r - 4.5, 5, 3), 1, 1);
  p.setPen(QPen(kInk, 2.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(PointOnCircle(c, r + 0.5, 45), PointOnCircle(c, r + 3, 45));
  p.setPen(QPen(kAccent, 2.0));
  p.setBrush(kWhite);
  p.drawEllipse(c, r, r);
  p.setPen(QPen(kGreyLight, 1.0));
  // Twelve tick marks, one every 30 degrees, drawn from just inside the rim.
  for (int i = 0; i < 12; ++i)
    p.drawLine(PointOnCircle(c, r - 1.5, i * 30), PointOnCircle(c, r - 3.5, i * 30));
  // Elapsed sector: the measured latency.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2E, 0x8B, 0x57, 90));
  const QRectF sector(c.x() - r + 3, c.y() - r + 3, 2 * r - 6, 2 * r - 6);
  // A negative span runs clockwise, so the sector goes from 12 o'clock through 110 degrees to -20.
  // The red hand below uses the same -20 and has to change together with it.
  p.drawPie(sector, 90 * 16, -110 * 16);
  p.setPen(QPen(kRed, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c, PointOnCircle(c, r - 3.5, -20));
  p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c, PointOnCircle(c, r - 5, 90));
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawEllipse(c, 1.6, 1.6);
  p.restore();
}

// Fan-out from the DUT's right side to several other ports.
void DrawFanOut(Diagram& d, qreal fromY, const std::vector<qreal>& targets, qreal stubX,
                const QColor& frameColor) {
  // All lanes of the fan start at this one point just outside the DUT, which is why a single port
  // is drawn for them at the end.
  const QPointF from(d.dut.right() + 1, fromY);
  for (qreal y : targets) {
    // A stub is 10 pixels wide around `stubX`, so the arrow tip stops 2 pixels before its edge.
    const QPointF to(stubX - 7, y);
    d.Lane(from, to);
    const QPointF mid = from + (to - from) * 0.5;
    d.Frame(mid + QPointF(0, -0.5), frameColor, 7, 5);
    d.PortStub(QPointF(stubX, y));
  }
  d.DrawDutPort(fromY, false);
}

QImage ErrorFilteringDiagram() {
  Diagram d(QCoreApplication::translate("Artwork", "Error Filtering"), 3, 96);
  const qreal x0 = d.LaneStart(), x1 = d.LaneEnd();
  d.Lane(QPointF(x0, d.laneA), QPointF(x1, d.laneA));
  d.Lane(QPointF(x1, d.laneB), QPointF(x0, d.laneB));
  // Leaves 6 pixels free at the right end for the arrow head. With lanes from 42 to 95 the step is
  // 9.4, and the odd indices 1 and 3 become errored frames.
  const qreal step = (x1 - x0 - 6) / 5;
  for (int i = 0; i < 5; ++i) {
    const QPointF c(x0 + step * (i + 0.5), d.laneA - 6);
    if (i % 2 == 1)
      d.ErrorFrame(c);
    else
      d.Frame(c, kFrameBlue);
  }
  // This lane runs to the left, so the room for the arrow head is left at the start of the range
  // and not at its end.
  d.FramesOnLane(d.laneB, x0 + 8, x1, 3, kFrameBlue);
  // Errored frames leave the DUT into the discard bin.
  const QPointF binTop(172, 50);
  DrawArrow(d.p, QPointF(d.dut.right() + 1, 46), QPointF(binTop.x() - 10, 53), kRed, 1.5, 5, 5);
  d.ErrorFrame(QPointF(154, 44));
  QPainter& p = d.p;
  QPainterPath bin;
  bin.moveTo(binTop.x() - 9, binTop.y());
  bin.lineTo(binTop.x() + 9, binTop.y());
  bin.lineTo(binTop.x() + 7, binTop.y() + 20);
  bin.lineTo(binTop.x() - 7, binTop.y() + 20);
  bin.closeSubpath();
  p.setPen(QPen(kRedDark, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
  p.setBrush(QColor(0xF7, 0xDE, 0xDA));
  p.drawPath(bin);
  p.setPen(QPen(kRedDark, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(binTop.x() - 11, binTop.y() - 2), QPointF(binTop.x() + 11, binTop.y() - 2));
  p.setPen(QPen(kRedLight, 1.2, Qt::SolidLine, Qt::RoundCap));
  // The slats are 4 pixels apart at the top and 3.5 at the bottom, following the sides of the bin
  // as it narrows.
  for (int i = -1; i <= 1; ++i)
    p.drawLine(QPointF(binTop.x() + i * 4, binTop.y() + 4), QPointF(binTop.x() + i * 3.5, binTop.y() + 16));
  d.SmallText(QRectF(150, 73, 46, 11), QCoreApplication::translate("Artwork", "filtered"), kRed);
  return d.Finish();
}

QImage ForwardingDiagram() {
  // There is nothing to the right of the DUT here, so the devices stand further apart and the
  // lanes are 86 pixels long instead of 53.
  Diagram d(QCoreApplication::translate("Artwork", "Forwarding"), 14, 140);
  const qreal x0 = d.LaneStart(), x1 = d.LaneEnd();
  d.Lane(QPointF(x0, d.laneA), QPointF(x1, d.laneA));
  d.Lane(QPointF(x1, d.laneB), QPointF(x0, d.laneB));
  // The frames share 80 pixels, so the step is 10 and frames 8 wide keep gaps of 2. A ninth frame
  // would nearly close those gaps.
  d.FramesOnLane(d.laneA, x0 + 1, x1 - 5, 8, kFrameBlue);
  d.FramesOnLane(d.laneB, x0 + 7, x1, 8, kGreen);
  d.SmallText(QRectF(x0, 55, x1 - x0, 14), QStringLiteral("A \u2192 DUT \u2192 B"), kInkSoft, 9);
  return d.Finish();
}

QImage BroadcastForwardingDiagram() {
  Diagram d(QCoreApplication::translate("Artwork", "Broadcast Forwarding"), 3, 96);
  const qreal x0 = d.LaneStart(), x1 = d.LaneEnd();
  d.Lane(QPointF(x0, d.laneA), QPointF(x1, d.laneA));
  d.Lane(QPointF(x1, d.laneB), QPointF(x0, d.laneB));
  d.FramesOnLane(d.laneA, x0, x1 - 6, 4, kAmber);
  d.FramesOnLane(d.laneB, x0 + 6, x1, 4, kAmber);
  // The targets lie symmetrically around 60, the height at which the fan leaves the DUT.
  DrawFanOut(d, 60, {27, 49, 71, 93}, 190, kAmber);
  d.SmallText(QRectF(x0, 53, x1 - x0, 14), QStringLiteral("FF:FF:FF"), kAmberDark, 8);
  return d.Finish();
}

QImage BroadcastLatencyDiagram() {
  Diagram d(QCoreApplication::translate("Artwork", "Broadcast Latency"), 3, 96);
  const qreal x0 = d.LaneStart(), x1 = d.LaneEnd();
  d.Lane(QPointF(x0, d.laneA), QPointF(x1, d.laneA));
  d.Lane(QPointF(x1, d.laneB), QPointF(x0, d.laneB));
  d.Frame(QPointF(x0 + 16, d.laneA - 6), kAmber);
  d.Frame(QPointF(x1 - 14, d.laneB - 6), kAmber);
  // The radius of 10 is close to the largest that fits: the dial ends at about 74, where the
  // frames above the lower lane begin.
  DrawStopwatch(d.p, QPointF((x0 + x1) / 2, 63), 10);
  DrawFanOut(d, 60, {32, 60, 88}, 190, kAmber);
  return d.Finish();
}

QImage ForwardPressureDiagram() {
  Diagram d(QCoreApplication::translate("Artwork", "Forward Pressure"), 3, 96);
  const qreal x0 = d.LaneStart(), x1 = d.LaneEnd();
  d.Lane(QPointF(x0, d.laneA), QPointF(x1, d.laneA));
  d.Lane(QPointF(x1, d.laneB), QPointF(x0, d.laneB));
  // Back-to-back frames with a shortened gap.
  const qreal fw = 6.5, gap = 1.0;
  // Places frames until the next one would reach into the last 6 pixels kept for the arrow head.
  // From 43 with a step of 7.5 that makes six frames, the last ending at 87.
  for (qreal x = x0 + 1; x + fw <= x1 - 6; x += fw + gap)
    d.Frame(QPointF(x + fw / 2, d.laneA - 6), kFrameBlue, fw, 6);
  d.FramesOnLane(d.laneB, x0 + 6, x1, 4, kGreen);
  QPainter& p = d.p;
  // Gap marker: two arrows squeezing the gap between frames.
  const qreal gx = x0 + 1 + 3 * (fw + gap) - gap / 2;
  // `gx` is the middle of the gap after the third frame: 42 + 1 + 22.5 - 0.5 = 65, between the
  // frame ending at 64.5 and the one starting at 65.5. It follows the frame width and gap, so the
  // marker stays in place when they change.
  p.setPen(QPen(kRed, 1.0));
  p.drawLine(QPointF(gx, d.laneA - 10), QPointF(gx, d.laneA - 13));
  DrawArrow(p, QPointF(gx - 8, d.laneA - 14), QPointF(gx - 1, d.laneA - 14), kRed, 1.2, 3, 4);
  DrawArrow(p, QPointF(gx + 8, d.laneA - 14), QPointF(gx + 1, d.laneA - 14), kRed, 1.2, 3, 4);
  // Between the lanes, with room for a longer translation on two lines.
  d.SmallText(QRectF(x0, 49, x1 - x0, 22), QCoreApplication::translate("Artwork", "gap 88 bit"), kRed, 8);
  // Pressure gauge pinned in the red zone.
  const QPointF c(171, 66);
  const qreal r = 18;
  const QRectF arc(c.x() - r, c.y() - r, 2 * r, 2 * r);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kGreen, 5, Qt::SolidLine, Qt::FlatCap));
  // The gauge is a half circle drawn clockwise from the left: green from 180 to 100 degrees, amber
  // to 50, red to 0. The needle at 25 points to the middle of the red part, so changing these
  // limits affects what it says.
  p.drawArc(arc, 180 * 16, -80 * 16);
  p.setPen(QPen(kAmber, 5, Qt::SolidLine, Qt::FlatCap));
  p.drawArc(arc, 100 * 16, -50 * 16);
  p.setPen(QPen(kRed, 5, Qt::SolidLine, Qt::FlatCap));
  p.drawArc(arc, 50 * 16, -50 * 16);
  p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c, PointOnCircle(c, r - 4, 25));
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawEllipse(c, 2.5, 2.5);
  DrawArrow(p, QPointF(d.dut.right() + 1, 60), QPointF(c.x() - r - 3, 60), kLane, 1.5, 5, 5);
  d.DrawDutPort(60, false);
  d.SmallText(QRectF(150, 72, 44, 11), QCoreApplication::translate("Artwork", "load"), kInkSoft);
  return d.Finish();
}

QImage AddressLearningDiagram() {
  Diagram d(QCoreApplication::translate("Artwork", "Address Learning"), 3, 92);
  const qreal x0 = d.LaneStart(), x1 = d.LaneEnd();
  d.Lane(QPointF(x0, d.laneA), QPointF(x1, d.laneA));
  d.Lane(QPointF(x1, d.laneB), QPointF(x0, d.laneB));
  const std::array<QColor, 4> addresses = {QColor(0x3F, 0x74, 0xBF), QColor(0x2E, 0x8B, 0x57),
                                           QColor(0xE0, 0x8E, 0x1F), QColor(0x4F, 0x9E, 0xC9)};
  const qreal step = (x1 - x0 - 6) / 4;
  // Each frame has its own colour, standing for a different source of addresses to learn.
  for (int i = 0; i < 4; ++i)
    d.Frame(QPointF(x0 + step * (i + 0.5), d.laneA - 6), addresses[static_cast<std::size_t>(i)]);
  d.FramesOnLane(d.laneB, x0 + 6, x1, 3, kFrameBlue);
  const QRectF table(148, 21, 48, 70);
  DrawArrow(d.p, QPointF(d.dut.right() + 1, 60), QPointF(table.left() - 1, 60), kGreen, 1.5, 5, 5);
  d.DrawDutPort(60, false);
  // Of six rows, 0 to 2 are filled, row 3 is being written and the last two are empty.
  DrawMacTable(d, table, 6, 3, 3);
  d.SmallText(QRectF(140, 91, 60, 11), QCoreApplication::translate("Artwork", "learning"), kGreen);
  return d.Finish();
}

QImage AddressCachingDiagram() {
  Diagram d(QCoreApplication::translate("Artwork", "Address Caching"), 3, 92);
  const qreal x0 = d.LaneStart(), x1 = d.LaneEnd();
  d.Lane(QPointF(x0, d.laneA), QPointF(x1, d.laneA));
  d.Lane(QPointF(x1, d.laneB), QPointF(x0, d.laneB));
  d.FramesOnLane(d.laneA, x0, x1 - 6, 4, kFrameBlue);
  d.FramesOnLane(d.laneB, x0 + 6, x1, 4, kGreen);
  // Narrower than the table in the learning diagram: it ends at 184, which leaves room for the
  // gauge from 188 to 195.
  const QRectF table(146, 21, 38, 70);
  DrawArrow(d.p, QPointF(d.dut.right() + 1, 60), QPointF(table.left() - 1, 60), kLane, 1.5, 5, 5);
  d.DrawDutPort(60, false);
  // All six rows are filled and -1 marks none as being written, so the table appears full like the
  // gauge.
  DrawMacTable(d, table, 6, 6, -1);
  // Capacity gauge beside the table: full.
  QPainter& p = d.p;
  const QRectF bar(188, 21, 7, 70);
  p.setPen(QPen(kGrey, 1.0));
  p.setBrush(kWhite);
  p.drawRoundedRect(bar, 2, 2);
  QLinearGradient g(bar.topLeft(), bar.bottomLeft());
  g.setColorAt(0, kAmber);
  g.setColorAt(1, kGreen);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(bar.adjusted(1.5, 1.5, -1.5, -1.5), 1.2, 1.2);
  d.SmallText(QRectF(140, 91, 60, 11), QCoreApplication::translate("Artwork", "capacity"), kAmberDark);
  return d.Finish();
}

QImage CongestionControlDiagram() {
  Diagram d(QCoreApplication::translate("Artwork", "Congestion Control"), 3, 96);
  const qreal x0 = d.LaneStart(), x1 = d.LaneEnd();
  // Both tester ports send into the DUT.
  d.Lane(QPointF(x0, d.laneA), QPointF(x1, d.laneA));
  d.Lane(QPointF(x0, d.laneB), QPointF(x1, d.laneB));
  d.FramesOnLane(d.laneA, x0, x1 - 6, 4, kFrameBlue);
  d.FramesOnLane(d.laneB, x0, x1 - 6, 4, kFrameBlue);
  QPainter& p = d.p;
  // Congested output: a backed-up queue.
  const qreal yc = 44, yu = 83;
  d.DrawDutPort(yc, false);
  d.DrawDutPort(yu, false);
  d.Lane(QPointF(d.dut.right() + 1, yc), QPointF(183, yc));
  d.PortStub(QPointF(190, yc));
  // The queue is built backwards from the output port, with a gap of 1 pixel between frames. The
  // centres are 176, 168.5, 161 and 153.5, and the two nearest the port are red.
  for (int i = 0; i < 4; ++i) d.Frame(QPointF(176 - i * 7.5, yc - 6), i < 2 ? kRed : kAmber, 6.5, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(kRed);
  p.drawEllipse(QPointF(178, 26), 6, 6);
  DrawText(p, QRectF(172, 20, 12, 12), QStringLiteral("!"), kWhite, 10, QFont::Bold);
  d.SmallText(QRectF(146, 49, 52, 11), QCoreApplication::translate("Artwork", "congested"), kRed);
  // Uncongested output keeps flowing.
  d.Lane(QPointF(d.dut.right() + 1, yu), QPointF(183, yu));
  d.PortStub(QPointF(190, yu));
  // Only two frames, 15 pixels apart, to contrast with the packed queue above.
  d.Frame(QPointF(157, yu - 6), kGreen, 6.5, 6);
  d.Frame(QPointF(172, yu - 6), kGreen, 6.5, 6);
  return d.Finish();
}

// ---------------------------------------------------------------- small pieces

QImage RemapArrow() {
  QImage layer = NewLayer(48, 24);
  QPainter p(&layer);
  Prepare(p);
  // Outline symmetrical about y = 12, half the height of the layer: the shaft spans 8 to 16 and
  // the head 2.5 to 21.5.
  QPainterPath arrow;
  arrow.moveTo(3, 8);
  arrow.lineTo(27, 8);
  arrow.lineTo(27, 2.5);
  arrow.lineTo(45, 12);
  arrow.lineTo(27, 21.5);
  arrow.lineTo(27, 16);
  arrow.lineTo(3, 16);
  arrow.closeSubpath();
  QLinearGradient g(0, 2, 0, 22);
  g.setColorAt(0, kAccentLight);
  g.setColorAt(1, kAccent);
  p.setPen(QPen(kAccentDark, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(g);
  p.drawPath(arrow);
  p.end();
  return OntoKey(layer);
}

enum class ButtonLook { kActive, kPressed, kGreyed };
enum class ButtonKind { kRun, kStop };

// Draws one button of the strip with its left edge at `x`. The look decides the colours and, when
// pressed, an inner shadow and a small shift; the kind decides the glyph and the label.
void DrawStripButton(QPainter& p, qreal x, ButtonKind kind, ButtonLook look) {
  const QRectF face(x + 1.5, 1.5, kStripButtonWidth - 3, kStripButtonHeight - 3);
  QLinearGradient g(face.topLeft(), face.bottomLeft());
  QColor border, glyph, glyphEdge, text;
  switch (look) {
    case ButtonLook::kActive:
      g.setColorAt(0, kWhite);
      g.setColorAt(1, QColor(0xE2, 0xE7, 0xED));
      border = QColor(0x97, 0xA2, 0xAE);
      glyph = kind == ButtonKind::kRun ? kGreen : kRed;
      glyphEdge = kind == ButtonKind::kRun ? kGreenDark : kRedDark;
      text = kInk;
      break;
    case ButtonLook::kPressed:
      g.setColorAt(0, QColor(0xC9, 0xD1, 0xDA));
      g.setColorAt(1, QColor(0xDF, 0xE4, 0xEA));
      border = QColor(0x7E, 0x89, 0x96);
      glyph = kind == ButtonKind::kRun ? QColor(0x86, 0xB5, 0x9A) : QColor(0xD0, 0x8F, 0x87);
      // Derived from the glyph colour, so `glyph` has to be set first.
      glyphEdge = glyph.darker(120);
      text = QColor(0x6B, 0x76, 0x82);
      break;
    case ButtonLook::kGreyed:
      g.setColorAt(0, QColor(0xF2, 0xF4, 0xF6));
      g.setColorAt(1, QColor(0xE6, 0xE9, 0xED));
      border = kGreyLight;
      glyph = QColor(0xB8, 0xBF, 0xC7);
      glyphEdge = QColor(0xA6, 0xAE, 0xB7);
      text = QColor(0xA2, 0xAA, 0xB3);
      break;
  }
  p.setPen(QPen(border, 1.0));
  p.setBrush(g);
  p.drawRoundedRect(face, 4.5, 4.5);
  // Moves glyph and label down and to the right by one pixel, while the face stays where it is.
  const qreal shift = look == ButtonLook::kPressed ? 1.0 : 0.0;
  if (look == ButtonLook::kPressed) {
    // Inner shadow along the top edge: the button sits pressed in.
    p.setPen(QPen(QColor(0x5E, 0x68, 0x74, 90), 1.5));
    p.drawLine(QPointF(face.left() + 3, face.top() + 1.5), QPointF(face.right() - 3, face.top() + 1.5));
  } else if (look == ButtonLook::kActive) {
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.0));
    p.drawLine(QPointF(face.left() + 3, face.top() + 1), QPointF(face.right() - 3, face.top() + 1));
  }
  const qreal gx = x + 8 + shift, cy = kStripButtonHeight / 2.0 + shift;
  p.setPen(QPen(glyphEdge, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(glyph);
  if (kind == ButtonKind::kRun) {
    p.drawPolygon(QPolygonF{QPointF(gx + 1, cy - 6), QPointF(gx + 1, cy + 6), QPointF(gx + 11, cy)});
  } else {
    p.drawRoundedRect(QRectF(gx + 0.5, cy - 5.5, 11, 11), 1.5, 1.5);
  }
  const QString label = kind == ButtonKind::kRun ? QCoreApplication::translate("Artwork", "Run")
                                                  : QCoreApplication::translate("Artwork", "Stop");
  // The right edge of the label box is fixed and its left edge follows the glyph. For the first
  // button it is 29 wide when active and 28 when pressed. A longer translation is shrunk by
  // DrawText instead of running over the border.
  DrawText(p, QRectF(gx + 14, cy - 9, x + kStripButtonWidth - 3 - (gx + 14), 18), label, text, 12,
           QFont::Bold, Qt::AlignCenter);
}

// Run is always the first image and Stop the second. While running, Run looks pressed and Stop can
// be used; otherwise Run can be used and Stop is greyed.
QImage RunStopStrip(bool runActive) {
  QImage layer = NewLayer(2 * kStripButtonWidth, kStripButtonHeight);
  QPainter p(&layer);
  Prepare(p);
  if (runActive) {
    DrawStripButton(p, 0, ButtonKind::kRun, ButtonLook::kPressed);
    DrawStripButton(p, kStripButtonWidth, ButtonKind::kStop, ButtonLook::kActive);
  } else {
    DrawStripButton(p, 0, ButtonKind::kRun, ButtonLook::kActive);
    DrawStripButton(p, kStripButtonWidth, ButtonKind::kStop, ButtonLook::kGreyed);
  }
  p.end();
  return OntoKey(layer);
}

// A grey row above a white one gives an engraved line. Both rows are filled completely, so the
// image needs neither clearing nor keying.
QImage Separator() {
  QImage image(1200, 2, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(QRect(0, 0, 1200, 1), QColor(0xA0, 0xA0, 0xA0));
  p.fillRect(QRect(0, 1, 1200, 1), kWhite);
  p.end();
  return image;
}

// ---------------------------------------------------------------- animations

QImage SpinnerFrame(int index, int count) {
  QImage layer = NewLayer(20, 20);
  QPainter p(&layer);
  Prepare(p);
  const QRectF ring(3, 3, 14, 14);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kGreyPale, 2.6));
  p.drawEllipse(ring);
  // The start moves clockwise from 12 o'clock by one step per frame. With 12 frames a step is 360
  // * 16 / 12 = 480 units, or 30 degrees, so the frame after the last equals the first. `count`
  // should divide 5760 evenly, or the integer division makes the loop jump.
  const int start = 90 * 16 - index * (360 * 16 / count);
  p.setPen(QPen(kGreen, 2.8, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(ring, start, -80 * 16);
  p.setPen(QPen(kGreenLight, 2.8, Qt::SolidLine, Qt::RoundCap));
  // The opposite arc has a lighter green, so the picture repeats after a full turn and not after
  // half of one.
  p.drawArc(ring, start - 180 * 16, -80 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawEllipse(QPointF(10, 10), 1.8, 1.8);
  p.end();
  return OntoKey(layer);
}

}  // namespace

// Renders the picture only for its side effect on the thread-local minimum and discards the image.
// The result is 0 if DrawText drew no visible text, which includes unknown ids. The title and
// edition of a banner are not measured, but its subtitle is.
int ArtworkSmallestTextPixels(int bitmapId) {
  smallestTextPixels = INT_MAX;
  RenderArtwork(bitmapId);
  const int smallest = smallestTextPixels;
  return smallest == INT_MAX ? 0 : smallest;
}

// Draws the picture anew on every call, so translated labels follow the language installed at that
// moment. Unknown ids give a null image, and so do the animation ids. Keep the cases in step with
// `kStillIds`.
QImage RenderArtwork(int bitmapId) {
  switch (bitmapId) {
    case 130: return Separator();
    case 132: return ToolBarStrip();
    case 137: return TitleBanner(QStringLiteral("Orvix-2889"), QString());
    case 138: return MakerLogo();
    case 141: return DemoBadge();
    case 143: return BrandBadge(true);
    case 144: return BrandBadge(false);
    case 146: return IdleIndicator();
    case 151: return LedBar({LedState::kGreen, LedState::kGreen, LedState::kGreen, LedState::kGreen});
    case 152: return LedBar({LedState::kRed, LedState::kOff, LedState::kOff, LedState::kOff});
    case 166:
    case 213:
    case 217: return TesterFront(bitmapId);
    case 176: return TitleBanner(QStringLiteral("Orvix-2889"), QCoreApplication::translate("Artwork", "Chassis Edition"));
    case 185: return BroadcastLatencyDiagram();
    case 186: return ForwardPressureDiagram();
    case 187: return AddressLearningDiagram();
    case 188: return AddressCachingDiagram();
    case 189: return CongestionControlDiagram();
    case 190: return ErrorFilteringDiagram();
    case 191: return ForwardingDiagram();
    case 192: return BroadcastForwardingDiagram();
    case 200: return RemapArrow();
    case 203: return RunStopStrip(true);
    case 204: return RunStopStrip(false);
    default: return {};
  }
}

// Returns the frames in playing order, or an empty vector for an id that is not an animation.
// Timing is not part of the result.
std::vector<QImage> RenderAnimationFrames(int gifId) {
  std::vector<QImage> frames;
  if (gifId == 145) {
    constexpr int count = 12;
    for (int i = 0; i < count; ++i) frames.push_back(SpinnerFrame(i, count));
  } else if (gifId == 153) {
    // The lit part of the bar grows and starts over: link activity.
    for (int i = 0; i < 4; ++i) {
      std::array<LedState, 4> leds{};
      // Frame `i` lights the segments 0 to `i`, so the first frame shows one bright segment and
      // the fourth shows all four. The others stay dimly green instead of off.
      for (int j = 0; j < 4; ++j) leds[static_cast<std::size_t>(j)] = j <= i ? LedState::kGreen : LedState::kGreenDim;
      frames.push_back(LedBar(leds));
    }
  }
  return frames;
}

// The span refers to a constant with static lifetime, so callers may keep it.
std::span<const int> ArtworkIds() { return kStillIds; }

// Width of one image inside a strip, or 0 for a picture that is not a strip. CutImageStrip answers
// a width of 0 with an empty list.
int ArtworkStripImageWidth(int bitmapId) {
  switch (bitmapId) {
    case 132: return kToolIconSize;
    case 203:
    case 204: return kStripButtonWidth;
    default: return 0;
  }
}

std::vector<QImage> CutImageStrip(const QImage& strip, int imageWidth) {
  std::vector<QImage> images;
  if (strip.isNull() || imageWidth <= 0) return images;
  // Only whole images are cut, and a narrower remainder at the right is dropped. The tool bar
  // strip gives 112 / 16 = 7 images, the Run/Stop strip 108 / 54 = 2. Each piece is a copy with
  // its own pixels.
  for (int x = 0; x + imageWidth <= strip.width(); x += imageWidth)
    images.push_back(strip.copy(x, 0, imageWidth, strip.height()));
  return images;
}

// Unlike the bitmaps above, the icon keeps real transparency and never passes through OntoKey. A
// size of zero or less gives a null image.
QImage RenderProgramIcon(int size) {
  if (size <= 0) return {};
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  Prepare(p);
  // From 32 pixels on, the mark gets a margin of 1/32 of the size: 1 at 32 and 2 at 64. Smaller
  // icons use the full area and also go without the status dot.
  const qreal inset = size >= 32 ? size / 32.0 : 0.0;
  DrawProgramMark(p, QRectF(inset, inset, size - 2 * inset, size - 2 * inset), kAccentLight,
                  kAccentDark, kWhite, size >= 32);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Offers the mark in several sizes, each drawn on its own, so that Qt does not have to scale a
// single image. QPixmap needs a running QGuiApplication, so this must not be called before one
// exists.
QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(RenderProgramIcon(size)));
  return icon;
}
