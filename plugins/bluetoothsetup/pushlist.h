// The files being received, one row each: file name and sender, the state in words
// (with the reason of a failure), a bar of the bytes received and a cancel button
// while the push waits or runs.
#pragma once

#include "obexreceiver.h"

#include <QListWidget>
#include <QMap>

class QLabel;
class QProgressBar;
class QPushButton;

class PushRow : public QWidget
{
    Q_OBJECT

public:
    explicit PushRow(QWidget *parent = nullptr);
    void display(const ObexPush &push);
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void cancelRequested();

private:
    QLabel *m_title = nullptr;
    QLabel *m_state = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_active = false;
};

class PushList : public QListWidget
{
    Q_OBJECT

public:
    explicit PushList(QWidget *parent = nullptr);
    // Adds the push's row or brings it up to date.
    void update(const ObexPush &push);
    PushRow *row(int id) const { return m_rows.value(id); }

Q_SIGNALS:
    void cancelRequested(int id);

private:
    static constexpr int kMaxRows = 50;
    void dropOldest();

    QMap<int, PushRow *> m_rows;
};
