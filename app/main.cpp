#include "languagechoice.h"
#include "mainwidget.h"
#include "queuejournal.h"
#include "startup.h"
#include "transferjournal.h"
#include "translatorset.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpApplication(app);

    // The operator's language, or the environment's when none was chosen. The set
    // lives as long as the program: its translators are installed in the application.
    TranslatorSet translators;
    const LanguageChoice choice(LanguageChoice::defaultFilePath());
    const Language language = choice.load();
    translators.apply(language);

    Widget window;
    // Again, now with the catalogues of the plug-ins the window has loaded.
    translators.apply(language);
    window.useLanguages(&translators, choice.filePath());
    // The transfer queue of the last run comes back; it is kept beside the program.
    QueueJournal journal(window.queue(), TransferJournal::besideProgram());
    journal.restore();
    // Rows of the last run start once a scan shows their sticks mounted.
    if (window.queue()->hasActive())
        window.scanDevices();
    window.show();
    return app.exec();
}
