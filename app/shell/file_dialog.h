// Qt's own Open, Save As and folder dialogs as the program opens them: at a
// size that shows their texts whole. Qt opens its dialog at a size made for
// short English names, which cuts a file's type ("XM…nt"), its date
// ("24 Dec…:46:48") and, in Japanese, the places in the side bar ("コンピ…").
#pragma once

class QFileDialog;
class QWidget;

// Sizes `dialog` before it is shown: as wide and high as its side bar, its
// columns and its buttons need, within the screen; the columns take the
// width of their texts whenever a folder has been read. The files' sizes and
// dates follow the default locale, which the language command sets.
void FitFileDialog(QFileDialog& dialog);

// The width a window needs so that the window manager draws its caption
// whole: the caption in the title bar's bold font, the window's icon and
// its three buttons.
int WholeCaptionWidth(const QWidget& window);
