// Placeholder pages, rows and setting buttons for the test-only plug-ins.
#pragma once

#include <QString>

class QStackedLayout;
class QVBoxLayout;
class QWidget;

namespace placeholder {

// Appends a page labelled with its name (also its object name) to the page stack.
void addPage(QStackedLayout *pageStack, const QString &name);

// Appends a row whose "Main" button shows host page 0 and row 0.
void addRow(QStackedLayout *buttonStack, const QString &name, QStackedLayout *pageStack);

// Adds a NewPushButton with text to column; touching it shows page firstPage and
// row firstRow of the two stacks.
void addSettingButton(QVBoxLayout *column, const QString &text, const QString &objectName,
                      QStackedLayout *pageStack, int firstPage,
                      QStackedLayout *buttonStack, int firstRow);

} // namespace placeholder
