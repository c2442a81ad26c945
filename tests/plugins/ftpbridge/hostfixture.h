// The shared stand-in of the main window's stacks, optionally with the WLAN plug-in's
// page and row, then the FTP connection plug-in loaded from the run directory and
// given its indices the way the host does.
#pragma once

#include "fakehost.h"
#include "plugininterfaces.h"
#include "remotetransferinterface.h"

#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

struct HostFixture {
    std::unique_ptr<FakeHost> host;
    QStackedLayout *pages = nullptr;
    QStackedLayout *rows = nullptr;
    QTreeWidget *receiveTree = nullptr;
    QTreeWidget *sendTree = nullptr;
    QObject *pluginObject = nullptr;
    FTPSetInterface *plugin = nullptr;
    int firstPage = 0, firstRow = 0, lastPage = 0, lastRow = 0;
    QString loadError;

    bool load(bool withWlan)
    {
        host = std::make_unique<FakeHost>();
        pages = host->pageStack;
        rows = host->buttonStack;
        receiveTree = host->receiveTree;
        sendTree = host->sendTree;
        // The device trees page: remote items are handed to the plug-in.
        for (QTreeWidget *tree : {receiveTree, sendTree})
            QObject::connect(tree, &QTreeWidget::itemClicked, tree, [this](QTreeWidgetItem *item) { touch(item); });
        int lastPageIndex = 5, lastButtonIndex = 1;
        if (withWlan) {
            pages->addWidget(new QLabel(QStringLiteral("wlan page")));
            rows->addWidget(new QLabel(QStringLiteral("wlan row")));
            lastPageIndex = 6;
            lastButtonIndex = 2;
        }

        QPluginLoader loader(QStringLiteral(FTPBRIDGE_PLUGIN_PATH));
        pluginObject = loader.instance();
        plugin = qobject_cast<FTPSetInterface *>(pluginObject);
        if (!plugin) {
            loadError = loader.errorString();
            return false;
        }
        firstPage = lastPageIndex + 1;
        firstRow = lastButtonIndex + 1;
        plugin->SelectFTPClientOrServer(pages);
        plugin->FTPClientConnect(pages);
        plugin->FTPConnectPage(pages);
        lastRow = plugin->WClientOrServerButton(rows, firstRow);
        plugin->WClientButton(rows);
        plugin->FTPSettingButton(rows);
        lastPage = plugin->FTPSetButton(host->networkSettingsColumn, firstPage);
        return host->show();
    }

    // What the host does when an item of a device tree is touched: remote items are
    // named by their paths.
    void touch(QTreeWidgetItem *item)
    {
        QTreeWidgetItem *top = item;
        while (top->parent())
            top = top->parent();
        if (!top->data(0, RemoteItem::PathRole).isValid())
            return;
        if (item->data(0, RemoteItem::ActionRole).toInt() == RemoteItem::Reconnect) {
            if (auto *remote = qobject_cast<RemoteTransferInterface *>(pluginObject))
                remote->reconnectRemote();
            return;
        }
        const QString path = QString::fromUtf8(item->data(0, RemoteItem::PathRole).toByteArray());
        if (plugin->CheckFtpFileInfo(path) == QStringLiteral("folder"))
            plugin->FtpDo_Dir(path);
    }

    // What the host does after a device scan.
    void rescan()
    {
        receiveTree->clear();
        sendTree->clear();
        plugin->Calldir(receiveTree, sendTree);
    }

    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return host->find<T>(name);
    }

    // Touches a button the way a finger does.
    bool press(const QString &name) const { return host->press(name); }
};
