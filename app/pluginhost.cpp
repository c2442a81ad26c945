/*
 * Maps each plug-in to a fixed library name, opens it through loadPluginRoot and stores its root
 * object in the slot of its enum value. A slot stays null when the library fails to load or its
 * root lacks the interface demanded for that slot. The typed accessors cast the stored object on
 * each call, so they return nullptr until load has run.
 */
#include "pluginhost.h"

#include "plugininterfaces.h"
#include "pluginloader.h"

#include <QCoreApplication>
#include <QDir>

Q_LOGGING_CATEGORY(lcPlugins, "filehub.plugins", QtInfoMsg)

namespace {

// The root object of fileName cast to Interface, or nullptr (said why).
template <typename Interface>
QObject *rootImplementing(const QDir &dir, const QString &fileName)
{
    QObject *root = loadPluginRoot(dir, fileName);
    // loadPluginRoot has already logged a null root, so the warning below covers just a library
    // that loaded with the wrong interface.
    if (root && !qobject_cast<Interface *>(root)) {
        qCWarning(lcPlugins, "plug-in %s does not implement %s", qPrintable(fileName),
                  qobject_interface_iid<Interface *>());
        return nullptr;
    }
    return root;
}

} // namespace

QString PluginHost::fileName(Plugin plugin)
{
    switch (plugin) {
    case Wlan: return QStringLiteral("libWlanSetupPlugin.so");
    case FtpConnection: return QStringLiteral("libFtpBridgePlugin.so");
    case FtpServerSettings: return QStringLiteral("libFtpServerSetupPlugin.so");
    case Bluetooth: return QStringLiteral("libBluetoothSetupPlugin.so");
    }
    return {};
}

QString PluginHost::directoryOf(const QString &programDir)
{
    QDir dir(programDir);
    if (dir.cd(QStringLiteral("Plugins")))
        return dir.absolutePath();
    return QDir(programDir).absolutePath();
}

QString PluginHost::directoryOf()
{
    return directoryOf(QCoreApplication::applicationDirPath());
}

void PluginHost::load(const QString &directory)
{
    const QDir dir(directory);
    // Each slot is filled on its own: a plug-in that fails leaves nullptr in its slot and the next
    // is still tried.
    roots[Wlan] = rootImplementing<WFTPInterface>(dir, fileName(Wlan));
    roots[FtpConnection] = rootImplementing<FTPSetInterface>(dir, fileName(FtpConnection));
    roots[FtpServerSettings] = rootImplementing<FTPSettingInterface>(dir, fileName(FtpServerSettings));
    roots[Bluetooth] = rootImplementing<SetBlueInterface>(dir, fileName(Bluetooth));
}

WFTPInterface *PluginHost::wlan() const
{
    return offered<WFTPInterface>(Wlan);
}

FTPSetInterface *PluginHost::ftpConnection() const
{
    return offered<FTPSetInterface>(FtpConnection);
}

FTPSettingInterface *PluginHost::ftpServerSettings() const
{
    return offered<FTPSettingInterface>(FtpServerSettings);
}

SetBlueInterface *PluginHost::bluetooth() const
{
    return offered<SetBlueInterface>(Bluetooth);
}
