// A non-blocking notice of something that happened without the operator asking (a
// connection that dropped, a server that did not start): one line across the top of a
// page or window that stays until it is touched. The same event again folds into the
// line ("연결이 끊어졌습니다 (2)") instead of piling up; nothing else waits for it.
#pragma once

#include <QLabel>
#include <QPointer>

class NoticeLine : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 48;   // a finger's target

    explicit NoticeLine(QWidget *parent = nullptr);

    // Shows `headline` (and `detail` under it). The same headline while the line is
    // shown counts up; another replaces it.
    void post(const QString &headline, const QString &detail = {});
    QString headline() const { return m_headline; }
    int count() const { return m_count; }
    // Hides the line: it has been read.
    void dismiss();

    // Keeps the line across the top of `area` (a page or the window), above its
    // other children, at `area`'s width.
    void floatOver(QWidget *area);

    // "headline" once, "headline (n)" for n > 1.
    static QString folded(const QString &headline, int count);

signals:
    void dismissed();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QString m_headline;
    int m_count = 0;
    QPointer<QWidget> m_area;
};
