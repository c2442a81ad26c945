// The percentages a copy reports: those that 512-byte steps through the data
// produce, each distinct value once and in order, however large the real blocks are.
// A 1,000-byte file gives 51 and 100, a 512-byte file 100, an empty file nothing;
// any file gives at most 101 values.
#pragma once

#include <QList>
#include <QtGlobal>

class ProgressSteps
{
public:
    static constexpr qint64 kStep = 512;

    explicit ProgressSteps(qint64 total) : m_total(total) {}

    // The new percentages once `done` bytes (clamped to the total) are copied.
    QList<int> advance(qint64 done);

    // Every percentage of a copy of `total` bytes, as 512-byte steps yield them.
    static QList<int> all(qint64 total);

private:
    int percentAtStep(qint64 step) const;

    qint64 m_total;
    qint64 m_steps = 0;   // 512-byte steps reported so far
    int m_last = -1;      // last percentage reported
};
