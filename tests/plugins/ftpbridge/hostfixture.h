// A stand-in for the main window's page and row stacks: six host pages and two host
// rows at their fixed indices, optionally the WLAN plug-in's page and row, then the
// FTP connection plug-in loaded from the run directory and given its indices the way
// the host does.
#pragma once

#include "plugininterfaces.h"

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
    std::unique_ptr<QWidget> window;
    QStackedLayout *pages = nullptr;
    QStackedLayout *rows = nullptr;
    QVBoxLayout *networkColumn = nullptr;
    QTreeWidget *receiveTree = nullptr;
    QTreeWidget *sendTree = nullptr;
    QObject *pluginObject = nullptr;
    FTPSetInterface *plugin = nullptr;
    int firstPage = 0, firstRow = 0, lastPage = 0, lastRow = 0;
    QString loadError;

    bool load(bool withWlan)
    {
        window = std::make_unique<QWidget>();
        window->resize(320, 480);
        auto *main = new QVBoxLayout(window.get());
        pages = new QStackedLayout;
        rows = new QStackedLayout;
        main->addLayout(pages);
        main->addLayout(rows);
        for (int i = 0; i < 6; ++i) {
            QWidget *page = i == 3 ? new QWidget : new QLabel(QStringLiteral("host page %1").arg(i));
            page->setObjectName(QStringLiteral("hostPage%1").arg(i));
            if (i == 2)
                networkColumn = new QVBoxLayout(page);
            if (i == 3) {
                // The device trees page: remote items are handed to the plug-in.
                auto *trees = new QVBoxLayout(page);
                receiveTree = new QTreeWidget;
                receiveTree->setObjectName(QStringLiteral("receiveTree"));
                sendTree = new QTreeWidget;
                sendTree->setObjectName(QStringLiteral("sendTree"));
                trees->addWidget(receiveTree);
                trees->addWidget(sendTree);
                for (QTreeWidget *tree : {receiveTree, sendTree})
                    QObject::connect(tree, &QTreeWidget::itemClicked, tree, [this](QTreeWidgetItem *item) { touch(item); });
            }
            pages->addWidget(page);
        }
        rows->addWidget(new QLabel(QStringLiteral("host row 0")));
        rows->addWidget(new QLabel(QStringLiteral("host row 1")));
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
        lastPage = plugin->FTPSetButton(networkColumn, firstPage);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // What the host does when an item of a device tree is touched.
    void touch(QTreeWidgetItem *item)
    {
        QTreeWidgetItem *top = item;
        while (top->parent())
            top = top->parent();
        if (top->text(0) != QStringLiteral("Wireless Lan Equiment"))
            return;
        if (plugin->CheckFtpFileInfo(item->text(0)) == QStringLiteral("folder"))
            plugin->FtpDo_Dir(item->text(0), item);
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
        return window->findChild<T *>(name);
    }

    // Touches a button the way a finger does.
    bool press(const QString &name) const
    {
        auto *button = find<QPushButton>(name);
        if (!button || !button->isVisible())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
};
