// Main row button 6 ends the application's event loop, as in the program entry.
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "startup.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpApplication(app);
    QTemporaryDir noPlugins;
    int result = 1;
    {
        ModalBoxCloser closer;
        Widget window(noPlugins.path());
        window.show();
        auto *shutdown = window.findChild<QPushButton *>(QStringLiteral("shutdownButton"));
        if (!shutdown) {
            std::fprintf(stderr, "FAIL: no shutdown button\n");
            return 1;
        }
        QTimer::singleShot(0, shutdown, &QPushButton::click);
        // Fails the test instead of hanging when the button does not end the loop.
        QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(2); });
        result = app.exec();
    }
    std::printf(result == 0 ? "PASS: the shutdown button ended the event loop\n"
                            : "FAIL: the event loop ended with %d\n", result);
    return result == 0 ? 0 : 1;
}
