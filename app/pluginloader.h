// Opening one plug-in library of the main window.
#pragma once

#include <QObject>
#include <QString>

class QDir;

// The root object of the plug-in library fileName in pluginDir, or nullptr when the
// directory holds no plain files or the library cannot be loaded as a Qt plug-in.
// A library that loads stays loaded until the process ends.
QObject *loadPluginRoot(const QDir &pluginDir, const QString &fileName);

// The plug-in's root object cast to Interface by its identifier, or nullptr.
template <typename Interface>
Interface *loadPlugin(const QDir &pluginDir, const QString &fileName)
{
    QObject *root = loadPluginRoot(pluginDir, fileName);
    auto *plugin = qobject_cast<Interface *>(root);
    if (root && !plugin)
        qWarning("plug-in %s does not implement %s", qPrintable(fileName),
                 qobject_interface_iid<Interface *>());
    return plugin;
}
