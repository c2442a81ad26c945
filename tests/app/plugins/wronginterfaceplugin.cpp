// A Qt plug-in whose root object implements none of the window's interfaces.
#include <QObject>
#include <QtPlugin>

class WrongInterfacePlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "filehub.test.NoSuchInterface/1.0")
};

#include "wronginterfaceplugin.moc"
