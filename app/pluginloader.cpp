#include "pluginloader.h"

#include "pluginhost.h"

#include <QDir>
#include <QPluginLoader>

QObject *loadPluginRoot(const QDir &pluginDir, const QString &fileName)
{
    // Any plain file in the directory lets the attempt run; only the fixed file
    // name is ever opened, so one attempt decides for all of them.
    if (pluginDir.entryList(QDir::Files, QDir::Unsorted).isEmpty()) {
        qCWarning(lcPlugins, "no plug-in files in %s", qPrintable(pluginDir.absolutePath()));
        return nullptr;
    }
    const QString path = pluginDir.absoluteFilePath(fileName);
    QPluginLoader loader(path);
    QObject *root = loader.instance();
    if (!root)
        qCWarning(lcPlugins, "could not load %s: %s", qPrintable(path), qPrintable(loader.errorString()));
    return root;
}
