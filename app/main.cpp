#include "mainwidget.h"
#include "queuejournal.h"
#include "startup.h"
#include "transferjournal.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpApplication(app);

    Widget window;
    // The transfer queue of the last run comes back; it is kept beside the program.
    QueueJournal journal(window.queue(), TransferJournal::besideProgram());
    journal.restore();
    // Rows of the last run start once a scan shows their sticks mounted.
    if (window.queue()->hasActive())
        window.scanDevices();
    window.show();
    return app.exec();
}
