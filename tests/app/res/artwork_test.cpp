/*
 * Checks the program's drawn pictures against a table of expected sizes, backgrounds and strip
 * lengths. The table drives the picture and strip tests, and its numbers must equal the list from
 * ArtworkIds, so a picture added on one side alone fails. Pictures come from RenderArtwork and
 * strips pass on through CutImageStrip, while animations and the program icon have their own
 * render calls. Pixel helpers count the key colour and the colours close to it. The images can
 * also be written to a folder named by an environment variable, to be looked at.
 */
#include "artwork.h"
#include "qt_app_environment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QString>
#include <QTranslator>

#include <cstdlib>
#include <set>

namespace {

// Text and icons need a GUI application; pictures are drawn off screen.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QGuiApplication>({.name = "app_artwork"});

struct Expected {
  int id;
  int width;
  int height;
  bool keyed;         // background is the transparent key colour
  int stripImages;    // images in the row, 0 for a single picture
};

// A strip's image width follows from its row: bitmap 132 is 112 pixels wide with 7 images, so each
// is 16 wide; 203 and 204 give 108 / 2 = 54.
const Expected kTable[] = {
    {130, 1200, 2, false, 0},  {132, 112, 16, true, 7},   {137, 454, 54, false, 0},
    {138, 146, 31, true, 0},   {141, 85, 19, true, 0},    {143, 127, 32, true, 0},
    {144, 127, 32, true, 0},   {146, 20, 20, true, 0},    {151, 21, 9, true, 0},
    {152, 21, 9, true, 0},     {166, 180, 64, true, 0},   {176, 454, 54, false, 0},
    {185, 200, 104, true, 0},  {186, 200, 104, true, 0},  {187, 200, 104, true, 0},
    {188, 200, 104, true, 0},  {189, 200, 104, true, 0},  {190, 200, 104, true, 0},
    {191, 200, 104, true, 0},  {192, 200, 104, true, 0},  {200, 48, 24, true, 0},
    {203, 108, 28, true, 2},   {204, 108, 28, true, 2},   {213, 180, 64, true, 0},
    {217, 180, 64, true, 0},
};

// qRgb sets the alpha byte to 255, so pixels get 0xFF000000 ORed in before they are compared with
// this value.
constexpr QRgb kKey = qRgb(140, 0, 140);

// The distance stays squared to need no root, so it is compared with a squared radius. For (150,
// 10, 140) it is 100 + 100 + 0 = 200.
int DistanceSquaredToKey(QRgb c) {
  const int dr = qRed(c) - qRed(kKey), dg = qGreen(c) - qGreen(kKey), db = qBlue(c) - qBlue(kKey);
  return dr * dr + dg * dg + db * db;
}

// Pixels close to the key but not equal to it survive masking as a visible
// magenta fringe.
int CountNearKeyPixels(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = rgb.pixel(x, y) | 0xFF000000u;
      // The radius is 40 with its edge included: (140, 40, 140) gives 1600 and counts, (140, 41,
      // 140) gives 1681 and does not.
      if (c != kKey && DistanceSquaredToKey(c) <= 40 * 40) ++count;
    }
  return count;
}

int CountKeyPixels(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      if ((rgb.pixel(x, y) | 0xFF000000u) == kKey) ++count;
  return count;
}

// ARGB32 passes too, although its pixels can be translucent, so the picture test also reads the
// alpha of the pixels.
bool IsOpaqueFormat(const QImage& image) {
  return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
}

// Gives an empty string when the variable is unset or empty, which Dump takes as a request to
// write nothing. Otherwise the folder is created first, since QImage::save makes no folders.
QString DumpDir() {
  const char* dir = std::getenv("ORVIX_ARTWORK_DIR");
  if (dir == nullptr || *dir == '\0') return {};
  QDir().mkpath(QString::fromLocal8Bit(dir));
  return QString::fromLocal8Bit(dir);
}

void Dump(const QImage& image, const QString& name) {
  const QString dir = DumpDir();
  if (!dir.isEmpty()) image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

TEST(Artwork, EveryPictureHasItsSizeBackgroundAndNoFringe) {
  for (const Expected& e : kTable) {
    SCOPED_TRACE(testing::Message() << "bitmap " << e.id);
    const QImage image = RenderArtwork(e.id);
    // A null image has no pixels to read, so the test must stop here, before the corners are
    // looked at.
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(IsOpaqueFormat(image)) << image.format();
    EXPECT_EQ(image.width(), e.width);
    EXPECT_EQ(image.height(), e.height);
    const QRgb corners[] = {image.pixel(0, 0), image.pixel(image.width() - 1, 0),
                            image.pixel(0, image.height() - 1),
                            image.pixel(image.width() - 1, image.height() - 1)};
    for (QRgb corner : corners) {
      if (e.keyed) {
        EXPECT_EQ(corner | 0xFF000000u, kKey);
      } else {
        EXPECT_NE(corner | 0xFF000000u, kKey);
      }
    }
    if (!e.keyed) {
      EXPECT_EQ(CountKeyPixels(image), 0) << "an opaque picture must not be masked";
    }
    // Something is drawn: the key must not cover the whole picture.
    EXPECT_LT(CountKeyPixels(image), image.width() * image.height() * 9 / 10);
    EXPECT_EQ(CountNearKeyPixels(image), 0);
    // Setting x to the width together with the break ends both loops, so a picture reports one
    // translucent pixel at most instead of thousands.
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(x, y)) != 255) {
          ADD_FAILURE() << "translucent pixel at " << x << "," << y;
          x = image.width();
          break;
        }
    Dump(image, QStringLiteral("bitmap_%1").arg(e.id));
  }
}

TEST(Artwork, IdListMatchesTheTableAndIsAscending) {
  std::set<int> listed;
  int previous = -1;
  for (int id : ArtworkIds()) {
    // Strictly greater also catches a number listed twice, which the set would swallow.
    EXPECT_GT(id, previous);
    previous = id;
    listed.insert(id);
  }
  std::set<int> expected;
  for (const Expected& e : kTable) expected.insert(e.id);
  EXPECT_EQ(listed, expected);
}

// Numbers 145 and 153 are animations, so they must give no single picture. Others sit right beside
// table entries, such as 131 and 133 around 132.
TEST(Artwork, UnknownNumbersGiveNothing) {
  for (int id : {0, -1, 1, 128, 129, 131, 133, 145, 153, 184, 193, 201, 214, 100000}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(RenderArtwork(id).isNull());
  }
  // The reverse check: 130, 146 and 152 are pictures and must give no frames, and 152 and 154 are
  // the neighbours of animation 153.
  for (int id : {0, 130, 146, 152, 154}) EXPECT_TRUE(RenderAnimationFrames(id).empty()) << id;
}

TEST(Artwork, StripsCutIntoTheirImages) {
  for (const Expected& e : kTable) {
    SCOPED_TRACE(testing::Message() << "bitmap " << e.id);
    const int width = ArtworkStripImageWidth(e.id);
    if (e.stripImages == 0) {
      EXPECT_EQ(width, 0);
      continue;
    }
    // Must stop on zero, because the width is a divisor below.
    ASSERT_GT(width, 0);
    const QImage strip = RenderArtwork(e.id);
    // The image count alone would miss a remainder, as a partial image is dropped: width 15 also
    // cuts 112 pixels into 7 images, with 7 pixels left over.
    EXPECT_EQ(strip.width() % width, 0);
    const std::vector<QImage> images = CutImageStrip(strip, width);
    ASSERT_EQ(static_cast<int>(images.size()), e.stripImages);
    for (std::size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i].size(), QSize(width, strip.height()));
      // Each image carries its own drawing, and its corners are masked.
      EXPECT_LT(CountKeyPixels(images[i]), width * strip.height());
      EXPECT_EQ(images[i].pixel(0, 0) | 0xFF000000u, kKey);
      EXPECT_EQ(images[i].pixel(width - 1, strip.height() - 1) | 0xFF000000u, kKey);
      // Compares each pair once, as j stays below i; 7 images make 21 comparisons.
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_NE(images[i], images[j]) << "images " << j << " and " << i << " are identical";
      Dump(images[i], QStringLiteral("bitmap_%1_image%2").arg(e.id).arg(i));
    }
  }
}

TEST(Artwork, RunAndStopStripsDifferByState) {
  // While idle Run is offered; while running Stop is: the two strips must
  // show different buttons in both places.
  const auto idle = CutImageStrip(RenderArtwork(204), 54);
  const auto running = CutImageStrip(RenderArtwork(203), 54);
  ASSERT_EQ(idle.size(), 2u);
  ASSERT_EQ(running.size(), 2u);
  EXPECT_NE(idle[0], running[0]);
  EXPECT_NE(idle[1], running[1]);
}

TEST(ArtworkCut, BadWidthsAndPartialImages) {
  QImage strip(50, 4, QImage::Format_RGB32);
  strip.fill(Qt::white);
  // A width that yields no whole image gives an empty list: zero, a negative one, or 51 for a
  // strip 50 wide. A width equal to the strip's gives one image.
  EXPECT_TRUE(CutImageStrip(strip, 0).empty());
  EXPECT_TRUE(CutImageStrip(strip, -3).empty());
  EXPECT_TRUE(CutImageStrip(QImage(), 16).empty());
  EXPECT_TRUE(CutImageStrip(strip, 51).empty());
  EXPECT_EQ(CutImageStrip(strip, 16).size(), 3u);  // the 2-pixel rest is dropped
  EXPECT_EQ(CutImageStrip(strip, 50).size(), 1u);
}

TEST(Artwork, AnimationsHaveTheirFramesAndMove) {
  struct Anim {
    int id, frames, width, height;
  };
  for (const Anim a : {Anim{145, 12, 20, 20}, Anim{153, 4, 21, 9}}) {
    SCOPED_TRACE(testing::Message() << "animation " << a.id);
    const std::vector<QImage> frames = RenderAnimationFrames(a.id);
    ASSERT_EQ(static_cast<int>(frames.size()), a.frames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const QImage& f = frames[i];
      ASSERT_FALSE(f.isNull());
      EXPECT_EQ(f.size(), QSize(a.width, a.height));
      EXPECT_EQ(f.pixel(0, 0) | 0xFF000000u, kKey);
      EXPECT_EQ(CountNearKeyPixels(f), 0);
      // The modulo wraps the last frame round to the first, so the animation must also move where
      // it starts over: frame 11 of 12 is compared with frame 0.
      EXPECT_NE(f, frames[(i + 1) % frames.size()]) << "frame " << i << " repeats the next one";
      Dump(f, QStringLiteral("anim_%1_%2").arg(a.id).arg(i));
    }
  }
}

TEST(Artwork, ProgramIconOffersItsSizes) {
  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  std::set<int> sizes;
  for (const QSize& s : icon.availableSizes()) sizes.insert(s.width());
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64}));
  for (int size : {16, 32, 48, 64}) {
    SCOPED_TRACE(size);
    const QImage image = RenderProgramIcon(size);
    // Stops on a wrong size, because the pixel positions below are computed from the requested
    // one.
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_TRUE(image.hasAlphaChannel());
    // Opaque in the middle, transparent in the rounded-off corner.
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    Dump(image, QStringLiteral("icon_%1").arg(size));
  }
  EXPECT_TRUE(RenderProgramIcon(0).isNull());
}

}  // namespace

namespace {

// The pictures' texts stay readable in every language: a longer
// translation ("ギャップ 88 ビット" for "gap 88 bit") takes a second line
// before a smaller font, and no text is drawn below 7 pixels.
TEST(Artwork, TextsStayReadableInEveryLanguage) {
  constexpr int kSmallestReadable = 7;
  for (const char* language : {"", "zh_CN", "ja"}) {
    SCOPED_TRACE(language);
    // Lives for one pass of the loop and is installed by address, so it must outlast the drawing
    // below it.
    QTranslator catalogue;
    if (*language != '\0') {
      ASSERT_TRUE(catalogue.load(QStringLiteral(ORVIX_LANG_FOLDER "/orvix_shell_%1.qm").arg(QLatin1String(language))));
      QCoreApplication::installTranslator(&catalogue);
    }
    for (const int id : ArtworkIds()) {
      const int smallest = ArtworkSmallestTextPixels(id);
      // Zero is taken as no text to measure and is not held to the limit.
      if (smallest != 0) {
        EXPECT_GE(smallest, kSmallestReadable) << "bitmap " << id;
      }
      // Pictures without a catalogue are left out here, as the size test already writes them under
      // their plain names.
      if (*language != '\0') Dump(RenderArtwork(id), QStringLiteral("bitmap_%1_%2").arg(id).arg(QLatin1String(language)));
    }
    // Taken out before the next pass, so that no text of this language shows up in the next one's
    // pictures.
    QCoreApplication::removeTranslator(&catalogue);
  }
}

}  // namespace
