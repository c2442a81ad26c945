#include "languagechoice.h"
#include "mainwidget.h"
#include "pluginhost.h"
#include "queuejournal.h"
#include "startup.h"
#include "storagecore.h"
#include "transferjournal.h"
#include "transferqueue.h"
#include "translatorset.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpApplication(app);

    // The engine: the transfer queue, kept beside the program by its journal, and the
    // sticks. It outlives the window.
    StorageCore storage;
    QueueJournal journal(storage.queue(), TransferJournal::besideProgram());

    PluginHost plugins;
    plugins.load(PluginHost::directoryOf());

    // The operator's language, or the environment's when none was chosen, with the
    // catalogues of the program and of the plug-ins that loaded. The set lives as long
    // as the program: its translators are installed in the application.
    TranslatorSet translators;
    const LanguageChoice choice(LanguageChoice::defaultFilePath());
    translators.apply(choice.load());

    Widget window(storage, plugins);
    window.useLanguages(&translators, choice.filePath());
    // The transfer queue of the last run comes back, now that the window shows it.
    journal.restore();
    storage.startWatching();
    // Rows of the last run start once a scan shows their sticks mounted.
    if (storage.queue()->hasActive())
        window.scanDevices();
    window.show();
    return app.exec();
}
