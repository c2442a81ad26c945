// Opening one plug-in library of the main window.
#pragma once

#include <QObject>
#include <QString>

class QDir;

// The root object of the plug-in library fileName in pluginDir, or nullptr when the
// directory holds no plain files or the library cannot be loaded as a Qt plug-in.
// A library that loads stays loaded until the process ends.
QObject *loadPluginRoot(const QDir &pluginDir, const QString &fileName);
