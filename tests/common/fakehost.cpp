/*
 * Builds a bare window around two stacked layouts, one above the other, and drives it with
 * synthetic clicks. The constructor fills both stacks first, so pages and rows appended later get
 * indices from firstPage and firstRow on. show() has to come before press(), which accepts only
 * buttons that are visible.
 */
#include "fakehost.h"

#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

FakeHost::FakeHost(int firstPage, int firstRow)
{
    auto *mainLayout = new QVBoxLayout(&window);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    pageStack = new QStackedLayout;
    buttonStack = new QStackedLayout;
    mainLayout->addLayout(pageStack);
    mainLayout->addLayout(buttonStack);

    for (int i = 0; i < firstPage; ++i) {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("hostPage%1").arg(i));
        // Columns and trees exist only when firstPage goes past their index: with firstPage 2,
        // only deviceSettingsColumn is set and the other pointers stay null.
        if (i == 1)
            deviceSettingsColumn = new QVBoxLayout(page);
        if (i == 2)
            networkSettingsColumn = new QVBoxLayout(page);
        if (i == 3) {
            auto *trees = new QVBoxLayout(page);
            receiveTree = new QTreeWidget;
            receiveTree->setObjectName(QStringLiteral("receiveTree"));
            sendTree = new QTreeWidget;
            sendTree->setObjectName(QStringLiteral("sendTree"));
            trees->addWidget(receiveTree);
            trees->addWidget(sendTree);
        }
        pageStack->addWidget(page);
    }
    for (int i = 0; i < firstRow; ++i) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("hostRow%1").arg(i));
        buttonStack->addWidget(row);
    }
}

bool FakeHost::show()
{
    window.resize(320, 480);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

bool FakeHost::press(const QString &objectName) const
{
    // Several plug-ins may name a button alike ("cancelButton"): the visible one counts.
    for (QPushButton *button : window.findChildren<QPushButton *>(objectName)) {
        // A button on a stack page that is not current reports false here, so its namesake on the
        // current page gets the click.
        if (button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}
