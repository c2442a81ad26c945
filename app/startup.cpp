#include "startup.h"

#include "fingerscrolling.h"

#include <QApplication>
#include <QFile>
#include <QFont>

// The bundle lives in a static library: registering it by name makes the linker
// keep it in every program that sets up the application.
static void registerCandyResources()
{
    Q_INIT_RESOURCE(candy);
}

QString readStyleSheet(const QString &resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray text = file.readAll();
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return QString::fromLatin1(text);
}

void setUpApplication(QApplication &app)
{
    registerCandyResources();
    app.setStyleSheet(QStringLiteral("QWidget {background-color: beige;}"));
    app.setStyleSheet(readStyleSheet());
    app.setFont(QFont(QStringLiteral("unifont")));
    installFingerScrolling(app);
}
