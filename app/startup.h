// What the program entry sets up on the application before the window is built.
#pragma once

#include <QString>

class QApplication;

// The application's style sheet text: the resource read as 8-bit text up to its
// end or its first NUL byte; empty when the resource cannot be read.
QString readStyleSheet(const QString &resourcePath = QStringLiteral(":/qss/candy.qss"));

// Style sheet of the resource bundle "candy", the font "unifont" and finger scrolling
// of every scroll area.
void setUpApplication(QApplication &app);
