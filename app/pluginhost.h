// The plug-in host: loads the four plug-in libraries in their fixed order and keeps
// what each offers. Qt Core only; main loads them before the window is built, and the
// window lays out the pages and rows of the plug-ins that loaded.
#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <array>

// Loading and laying out the plug-ins: each plug-in's first page and row, and why one
// did not load.
Q_DECLARE_LOGGING_CATEGORY(lcPlugins)

class FTPSetInterface;
class FTPSettingInterface;
class SetBlueInterface;
class WFTPInterface;

class PluginHost
{
public:
    // The four plug-ins in the order they are loaded and laid out.
    enum Plugin { Wlan = 0, FtpConnection, FtpServerSettings, Bluetooth };
    static constexpr int kPluginCount = 4;
    static QString fileName(Plugin plugin);   // "libWlanSetupPlugin.so", ...

    // "Plugins" inside programDir when it exists, else programDir itself.
    static QString directoryOf(const QString &programDir);
    // The same for the directory of the running program.
    static QString directoryOf();

    // Loads the four plug-ins from directory. A library that loads stays loaded, and
    // its root object lives, until the process ends.
    void load(const QString &directory);

    // Whether <plugin> loaded and implements its interface.
    bool loaded(Plugin plugin) const { return roots[plugin] != nullptr; }
    // The root object of a loaded plug-in, or nullptr.
    QObject *root(Plugin plugin) const { return roots[plugin]; }

    WFTPInterface *wlan() const;
    FTPSetInterface *ftpConnection() const;
    FTPSettingInterface *ftpServerSettings() const;
    SetBlueInterface *bluetooth() const;

    // What a loaded plug-in offers beside its own interface, e.g.
    // offered<RemoteTransferInterface>(FtpConnection); nullptr when it does not.
    template <typename Interface>
    Interface *offered(Plugin plugin) const
    {
        return qobject_cast<Interface *>(roots[plugin]);
    }
    // Every loaded plug-in's <Interface>, in load order.
    template <typename Interface>
    QList<Interface *> allOffering() const
    {
        QList<Interface *> found;
        for (QObject *root : roots) {
            if (auto *offer = qobject_cast<Interface *>(root))
                found.append(offer);
        }
        return found;
    }

private:
    std::array<QObject *, kPluginCount> roots{};
};
