// The shared stand-in of the main window's stacks, optionally with the WLAN plug-in's
// page and row, then the FTP connection plug-in loaded from the run directory and
// given its indices the way the host does.
#pragma once

#include "fakehost.h"
#include "plugininterfaces.h"
#include "remotetransferinterface.h"
#include "remotetree.h"

#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

struct HostFixture {
    std::unique_ptr<FakeHost> host;
    QStackedLayout *pages = nullptr;
    QStackedLayout *rows = nullptr;
    QTreeWidget *receiveTree = nullptr;
    QTreeWidget *sendTree = nullptr;
    QObject *pluginObject = nullptr;
    FTPSetInterface *plugin = nullptr;
    // The host's remote items, built from what the plug-in reports.
    std::unique_ptr<RemoteTree> remoteTree;
    // What the host does when the plug-in asks for the device trees (at first: show
    // them as they are).
    std::function<void()> onShowTrees;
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
        onShowTrees = [this] {
            pages->setCurrentIndex(3);
            rows->setCurrentIndex(0);
        };
        remoteTree = std::make_unique<RemoteTree>(receiveTree, sendTree, [this] { onShowTrees(); });
        remoteTree->setPlugin(plugin);
        if (auto *remote = qobject_cast<RemoteTransferInterface *>(pluginObject)) {
            remoteTree->setTransfers(remote);
            remote->setRemoteTreeHost(remoteTree.get());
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

    // What the host does when an item of a device tree is touched: remote items go to
    // the remote tree.
    void touch(QTreeWidgetItem *item)
    {
        QTreeWidgetItem *top = item;
        while (top->parent())
            top = top->parent();
        if (top->data(0, RemoteItem::PathRole).isValid())
            remoteTree->touch(item);
    }

    // What the host does after a device scan.
    void rescan()
    {
        receiveTree->clear();
        sendTree->clear();
        remoteTree->addRoots();
    }

    ~HostFixture()
    {
        // The plug-in outlives the fixture.
        if (auto *remote = qobject_cast<RemoteTransferInterface *>(pluginObject))
            remote->setRemoteTreeHost(nullptr);
    }

    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return host->find<T>(name);
    }

    // Touches a button the way a finger does.
    bool press(const QString &name) const { return host->press(name); }
};
