/*
 * Supplies the texts, the message band and the icons that the WLAN page is built from. The
 * functions keep no state between calls. The icons are painted with QPainter on transparent
 * pixmaps, so no image files are needed, but a running GUI application is.
 */
#include "wlanpage.h"

#include <QCoreApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>

namespace wlanpage {

QString supplicantNeeded()
{
    return QCoreApplication::translate("wlanpage", "암호가 걸린 네트워크(WPA2/WPA3)에 접속하려면 wpa_supplicant가 실행 중이어야 합니다. "
                          "지금은 개방 네트워크에만 접속할 수 있습니다.");
}

// A label band of fixed height at the bottom of a tab: messages replace each other
// there without moving anything; a long one scrolls.
QLabel *messageBand(const QString &name, QWidget *tab, QBoxLayout *layout)
{
    auto *area = new QScrollArea(tab);
    area->setObjectName(name + QStringLiteral("Area"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for two lines: with a line spacing of 20 pixels the band is 44 high.
    area->setFixedHeight(2 * area->fontMetrics().lineSpacing() + 4);
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The scroll area takes ownership of the label, so the returned pointer lives as long as the
    // area does.
    area->setWidget(label);
    layout->addWidget(area);
    return label;
}

// Signal bars, the filled ones dark.
QIcon barsIcon(int bars)
{
    QPixmap pixmap(24, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (int i = 0; i < 4; ++i) {
        // Heights are 5, 10, 15 and 20, standing on the lower edge at x = 2, 8, 14 and 20. With
        // bars = 2 the first two are dark.
        const int h = 5 + 5 * i;
        painter.fillRect(QRect(2 + 6 * i, 20 - h, 4, h), i < bars ? QColor(20, 20, 20) : QColor(180, 180, 180));
    }
    return QIcon(pixmap);
}

QIcon lockIcon()
{
    QPixmap pixmap(16, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 20, 20), 2));
    // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse; the
    // two lines carry its ends down to the body.
    painter.drawArc(QRect(3, 1, 10, 12), 0, 180 * 16);
    painter.drawLine(3, 7, 3, 10);
    painter.drawLine(13, 7, 13, 10);
    painter.fillRect(QRect(1, 9, 14, 10), QColor(20, 20, 20));
    return QIcon(pixmap);
}

// The first match wins: "SAE" gives WPA3, "WPA2-PSK" gives WPA2. Text without a match, empty
// included, counts as open.
QString securityOfKeyMgmt(const QByteArray &keyMgmt)
{
    if (keyMgmt.contains("SAE"))
        return QStringLiteral("WPA3");
    if (keyMgmt.contains("PSK"))
        return QStringLiteral("WPA2");
    if (keyMgmt.contains("EAP") || keyMgmt.contains("802.1X"))
        return QStringLiteral("WPA2-EAP");
    return QCoreApplication::translate("wlanpage", "개방");
}

} // namespace wlanpage
