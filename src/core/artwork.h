// The program's pictures, drawn at start: clock digits, icons, title strip and buttons.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace vododa::artwork {

QPixmap digit(int value);       // 0..9, seven segments, 16 x 28
QPixmap colon();                // 8 x 28
QPixmap titleStrip(int width);  // the title strip across the top
QPixmap runningPicture();       // 24 x 24
QPixmap pausedPicture();        // 24 x 24
QIcon runningIcon();
QImage programIcon(int size); // the running bell, size x size: the desktop's icon of the program
QIcon pausedIcon();
QPixmap minimiseButton();       // 18 x 18
QPixmap closeButton();          // 18 x 18
QPixmap modeButton();           // 18 x 18, opens the run-mode menu

} // namespace vododa::artwork
