/*
 * Builds the small widgets the test plug-ins put into the host's window: labelled pages, rows with
 * a "Main" button, and setting buttons. The click handlers move the page stack and the button
 * stack together, so the visible page and row stay matched. Widgets start without a parent and get
 * their owner from the layout they are added to.
 */
#include "placeholders.h"

#include "remakeinstance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace placeholder {

void addPage(QStackedLayout *pageStack, const QString &name)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(name));
    pageStack->addWidget(page);
}

void addRow(QStackedLayout *buttonStack, const QString &name, QStackedLayout *pageStack)
{
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *main = new QPushButton(QStringLiteral("Main"));
    main->setObjectName(name + QStringLiteral("Main"));
    layout->addWidget(main);
    // The row is the connection's context, so the handler goes when the row does. Both stack
    // pointers are copied here, so the caller must already hold its page stack.
    QObject::connect(main, &QPushButton::clicked, row, [pageStack, buttonStack] {
        pageStack->setCurrentIndex(0);
        buttonStack->setCurrentIndex(0);
    });
    buttonStack->addWidget(row);
}

void addSettingButton(QVBoxLayout *column, const QString &text, const QString &objectName,
                      QStackedLayout *pageStack, int firstPage,
                      QStackedLayout *buttonStack, int firstRow)
{
    auto *button = new NewPushButton(text);
    button->setObjectName(objectName);
    // Captures by value: the stacks and indexes are those passed at this moment, and a later
    // change to the plug-in's members does not reach the button.
    QObject::connect(button, &QPushButton::clicked, button, [=] {
        pageStack->setCurrentIndex(firstPage);
        buttonStack->setCurrentIndex(firstRow);
    });
    column->addWidget(button);
}

} // namespace placeholder
