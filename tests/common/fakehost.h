// The main window's side of the plug-in interfaces, for tests that load a plug-in
// without the real window: a 320x480 window whose page stack and button-row stack hold
// `firstPage` host pages and `firstRow` host rows ahead of the plug-in's, laid out as
// the real window lays them out. Page 1 holds the device settings column, page 2 the
// network settings column and page 3 the two device trees; host pages are named
// "hostPage<i>".
#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class QStackedLayout;
class QTreeWidget;
class QVBoxLayout;

class FakeHost
{
public:
    // The window's own pages 0-5 and rows 0-1 by default.
    explicit FakeHost(int firstPage = 6, int firstRow = 2);
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    // Shows the window at the screen's size; false when it never appears.
    bool show();

    template <typename T = QWidget>
    T *find(const QString &objectName) const
    {
        return window.findChild<T *>(objectName);
    }

    // Touches a visible button the way a finger does; false when there is none.
    bool press(const QString &objectName) const;

    QWidget window;
    QStackedLayout *pageStack = nullptr;
    QStackedLayout *buttonStack = nullptr;
    QVBoxLayout *deviceSettingsColumn = nullptr;
    QVBoxLayout *networkSettingsColumn = nullptr;
    QTreeWidget *receiveTree = nullptr;
    QTreeWidget *sendTree = nullptr;
};
