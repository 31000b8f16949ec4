#pragma once
// The program's pictures, drawn with QPainter at run time instead of being
// loaded from bitmap files. Pictures are looked up by their resource number.
//
// Pictures that are shown through a picture control or an image list have a
// background of the transparent key colour, which the program masks out.
// Their antialiased edges are blended onto the window colour, never onto the
// key, so that no magenta fringe is left after masking.
//
// A QGuiApplication must exist before any of these functions is called (text
// and icons need the font database and pixmaps).

#include <QColor>
#include <QIcon>
#include <QImage>

#include <span>
#include <vector>

// Pixels of this colour are not drawn by the picture controls and image lists.
inline constexpr QRgb kArtworkKeyColor = qRgb(140, 0, 140);

// The bitmap with resource number `bitmapId` (Format_RGB32 or ARGB32), or a
// null image for a number that has no picture.
QImage RenderArtwork(int bitmapId);

// The smallest font size, in pixels, at which picture `bitmapId` draws its
// texts in the current language (a translation may be longer), or 0 for a
// picture without texts.
int ArtworkSmallestTextPixels(int bitmapId);

// Frames of the animated picture `gifId` (145: spinner, 153: connection bar),
// or an empty vector for any other number.
std::vector<QImage> RenderAnimationFrames(int gifId);

// Every still picture number that RenderArtwork knows, ascending.
std::span<const int> ArtworkIds();

// Width of one image of a picture that holds a row of equally wide images
// (tool bar and Run/Stop strips), or 0 for a picture that is a single image.
int ArtworkStripImageWidth(int bitmapId);

// Cuts a row of equally wide images into its images, left to right. A partial
// image at the right end is dropped; a width <= 0 gives no images.
std::vector<QImage> CutImageStrip(const QImage& strip, int imageWidth);

// Icon 128, the program's icon, with pixmaps of 16, 32, 48 and 64 pixels.
QIcon ProgramIcon();

// One size of the program's icon (ARGB32 with real transparency).
QImage RenderProgramIcon(int size);
