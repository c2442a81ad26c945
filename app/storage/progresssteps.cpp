#include "progresssteps.h"

int ProgressSteps::percentAtStep(qint64 step) const
{
    const qint64 bytes = qMin(step * kStep, m_total);
    // bytes * 100 stays far inside 64 bits for any real file size.
    return int(bytes * 100 / m_total);
}

QList<int> ProgressSteps::advance(qint64 done)
{
    QList<int> reports;
    if (m_total <= 0)
        return reports;
    done = qBound<qint64>(0, done, m_total);
    const qint64 lastStep = (m_total + kStep - 1) / kStep;
    const qint64 steps = done == m_total ? lastStep : done / kStep;
    if (steps <= m_steps)
        return reports;
    const int reached = percentAtStep(steps);
    // A percentage p appears iff the first step that reaches it shows exactly p.
    for (int p = m_last + 1; p <= reached; ++p) {
        const qint64 firstStep = (qint64(p) * m_total + 100 * kStep - 1) / (100 * kStep);
        const qint64 step = qMax<qint64>(firstStep, m_steps + 1);
        if (step <= steps && percentAtStep(step) == p)
            reports.append(p);
    }
    m_steps = steps;
    if (!reports.isEmpty())
        m_last = reports.back();
    return reports;
}

QList<int> ProgressSteps::all(qint64 total)
{
    ProgressSteps steps(total);
    return steps.advance(total);
}
