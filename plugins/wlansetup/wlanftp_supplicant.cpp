// The WLAN page with wpa_supplicant: the list of networks, joining, the link state
// and the saved networks.
#include "wlanftp.h"

#include "mylineedit.h"
#include "wlanpage.h"

#include <QButtonGroup>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace wlanpage;

// Ends the opening of the control connection. A failure goes to useTools with the reason and emits
// supplicantOpened(false). A success makes the fields that need wpa_supplicant visible and fills
// them by asynchronous requests, so they are still unfilled when supplicantOpened(true) goes out.
void WFTPPlugin::onSupplicantOpened(bool ok, const QString &error)
{
    if (!ok) {
        useTools(tr("wpa_supplicant에 연결하지 못했습니다 (%1). ").arg(error) + supplicantNeeded());
        emit supplicantOpened(false);
        return;
    }
    // The answer arrives later than the request to open; if the backend was changed meanwhile, it
    // is dropped without a signal.
    if (backend != Backend::Supplicant)
        return;
    securityLabel->setVisible(true);
    ipLabel->setVisible(true);
    savedBox->setVisible(true);
    // What wpa_supplicant found last shows at once; "재검색" asks for a new scan.
    fetchScanResults(false);
    refreshSupplicantStatus();
    emit supplicantOpened(true);
}

// Hands the page to useTools when the connection ends, whether the socket failed or wpa_supplicant
// announced its own end.
void WFTPPlugin::onSupplicantLost(const QString &error)
{
    // Read before useTools runs, so that whatever that call does to the join, whoever waits for
    // joinFinished still hears of its end.
    const bool joining = join.has_value();
    useTools(tr("wpa_supplicant와의 연결이 끊어졌습니다 (%1). ").arg(error) + supplicantNeeded());
    if (joining)
        emit joinFinished();
}

// Sorts wpa_supplicant's unsolicited messages by prefix. Events about a join decide its outcome,
// since the reply to SELECT_NETWORK only says that the command was accepted; the others refresh
// the list or the link state.
void WFTPPlugin::onSupplicantEvent(const QByteArray &event)
{
    if (event.startsWith("CTRL-EVENT-SCAN-RESULTS")) {
        // wpa_supplicant also scans on its own. Such results refresh the list, but only a scan the
        // page is waiting for is ended by them.
        fetchScanResults(supplicantScanning);
    } else if (event.startsWith("CTRL-EVENT-SCAN-FAILED")) {
        // The prefix has 22 characters and a space follows, so mid(23) leaves the details:
        // "CTRL-EVENT-SCAN-FAILED ret=-16" gives "ret=-16".
        if (supplicantScanning)
            endSupplicantScan(tr("검색에 실패했습니다 (%1).").arg(QString::fromUtf8(event.mid(23))));
    } else if (event.startsWith("CTRL-EVENT-CONNECTED")) {
        const QByteArray id = wpa::eventField(event, "id");
        // The join must already have its network id, so a connection reported before ADD_NETWORK
        // was answered does not count as its success. An event without an id is accepted; one with
        // another id only refreshes the state.
        if (join && join->id >= 0 && (id.isEmpty() || id.toInt() == join->id))
            joinSucceeded();
        else
            refreshSupplicantStatus();
    } else if (event.startsWith("CTRL-EVENT-SSID-TEMP-DISABLED")) {
        // A different network being disabled says nothing about the one being joined.
        if (!join || wpa::eventField(event, "id").toInt() != join->id)
            return;
        const QByteArray reason = wpa::eventField(event, "reason");
        // Tested before the reason: on a mixed WPA2/WPA3 network even WRONG_KEY first leads to a
        // WPA2 attempt. Only when fellBack is set does the reason end the join.
        if (join->security == wpa::Security::Wpa2Wpa3 && !join->fellBack)
            fallBackToWpa2();
        else if (reason == "WRONG_KEY")
            joinFailed(tr("비밀번호가 틀렸습니다."));
        else
            joinFailed(tr("접속이 거부되었습니다 (%1).").arg(QString::fromUtf8(reason)));
    } else if (event.startsWith("CTRL-EVENT-ASSOC-REJECT")) {
        // A rejected association only triggers the WPA2 attempt. In the other cases the join goes
        // on, and a later event or the timer has to end it.
        if (join && join->security == wpa::Security::Wpa2Wpa3 && !join->fellBack)
            fallBackToWpa2();
    } else if (event.startsWith("CTRL-EVENT-NETWORK-NOT-FOUND")) {
        // While SET_NETWORK lines are still waiting to be sent, the new network has not been
        // selected, so this event belongs to an earlier search and must not fail the join.
        if (join && join->requests.isEmpty())
            joinFailed(tr("네트워크를 찾을 수 없습니다."));
    } else if (event.startsWith("CTRL-EVENT-DISCONNECTED") || event.startsWith("CTRL-EVENT-STATE-CHANGE")
               || event.startsWith("CTRL-EVENT-NETWORK-REMOVED")) {
        // A disconnect does not fail a join: leaving the previous network for the chosen one
        // causes it too.
        refreshSupplicantStatus();
    } else if (event.startsWith("CTRL-EVENT-TERMINATING")) {
        // Treated as a loss at once, without waiting for the socket to fail.
        onSupplicantLost(tr("wpa_supplicant가 끝났습니다"));
    }
}

// Replaces the list with wpa_supplicant's current results. endsScan is fixed when the request is
// made, so the reply ends a scan only if the caller meant it to.
void WFTPPlugin::fetchScanResults(bool endsScan)
{
    supplicant.request("SCAN_RESULTS", [this, endsScan](const wpa::Reply &reply) {
        // The previous list stays on the page when the results cannot be read.
        if (reply.failed()) {
            if (endsScan)
                endSupplicantScan(tr("검색 결과를 받지 못했습니다."));
            return;
        }
        networks = wpa::parseScanResults(reply.text);
        // The rows are rebuilt before the scan ends, so a receiver of scanFinished finds the new
        // list.
        showNetworks();
        if (endsScan)
            endSupplicantScan(networks.isEmpty() ? tr("찾은 네트워크가 없습니다.") : QString());
    });
}

// Ends a requested scan with a message, where an empty one clears the band. The flag is cleared
// before the signal, so a second call for the same scan emits nothing.
void WFTPPlugin::endSupplicantScan(const QString &message)
{
    const bool was = supplicantScanning;
    supplicantScanning = false;
    scanTimer.stop();
    if (!was)
        return;
    setScanMessage(message);
    qDebug("search... ");
    emit scanFinished();
}

// The list replaced by the networks found: name (the connected one marked), bars and
// security; then the row for a network that does not show its name.
void WFTPPlugin::showNetworks()
{
    // A late reply can come after the page has changed its backend; the tree then belongs to the
    // other half.
    if (!apTree || backend != Backend::Supplicant)
        return;
    // A bssid counts only in state COMPLETED; during a handshake no row is marked yet.
    const QByteArray connectedBssid =
        linkStatus.value("wpa_state") == "COMPLETED" ? linkStatus.value("bssid") : QByteArray();
    const QByteArray connectedSsid = connectedBssid.isEmpty() ? QByteArray() : linkStatus.value("ssid");
    apTree->clear();
    // Painted at the first call and then shared by the rows; a QPixmap needs the running
    // application, so it cannot be a global.
    static const QIcon lock = lockIcon();
    for (qsizetype i = 0; i < networks.size(); ++i) {
        const wpa::Network &n = networks[i];
        auto *item = new QTreeWidgetItem(apTree);
        // The name is compared as well as the bssid, so several access points of one network are
        // all marked. STATUS gives the name in escaped form, hence decodeSsid. Hidden entries
        // match by bssid alone, as they have no name to compare.
        const bool connected = !connectedBssid.isEmpty()
                && (n.bssid == connectedBssid || (!n.hidden() && wpa::decodeSsid(connectedSsid) == n.ssid));
        item->setText(0, (connected ? QStringLiteral("\u2713 ") : QString()) + wpa::displayName(n.ssid));
        if (connected) {
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
        }
        item->setData(0, Qt::UserRole + 2, connected);
        // The row carries its index into networks, so the list must be rebuilt whenever networks
        // is replaced, as fetchScanResults does.
        item->setData(0, kNetworkRole, int(i));
        const int bars = wpa::barsFromDbm(n.signalDbm);
        item->setIcon(1, barsIcon(bars));
        item->setData(1, kBarsRole, bars);
        item->setToolTip(1, QStringLiteral("%1 dBm").arg(n.signalDbm));
        item->setText(2, wpa::securityLabel(n.security));
        if (n.security != wpa::Security::Open)
            item->setIcon(2, lock);
        item->setSizeHint(0, QSize(1, kRowHeight));
    }
    auto *other = new QTreeWidgetItem(apTree);
    other->setText(0, tr("다른 네트워크…"));
    other->setData(0, kNetworkRole, kOtherNetworkRow);
    other->setSizeHint(0, QSize(1, kRowHeight));
    // A shorter list can leave the selection past its end: row 5 is dropped when 4 networks
    // remain. kOtherNetworkRow and kNoRow are negative and pass unchanged.
    if (selectedRow >= int(networks.size()))
        selectedRow = kNoRow;
}

// Returns the first saved entry of that name, or null. The pointer leads into saved, which the
// next LIST_NETWORKS reply replaces, so use it at once and do not keep it.
const wpa::SavedNetwork *WFTPPlugin::savedNetwork(const QByteArray &ssid) const
{
    for (const wpa::SavedNetwork &s : saved) {
        if (s.ssid == ssid)
            return &s;
    }
    return nullptr;
}

// What joining the chosen row needs: nothing for an open or saved network, its
// password for a secured one, a name and security for "다른 네트워크…".
void WFTPPlugin::askForNetwork(int row)
{
    // Filled in step by step; it becomes pendingJoin only if the panel opens, and goes straight to
    // startJoin where nothing has to be asked.
    JoinAttempt attempt;
    if (row == kOtherNetworkRow) {
        attempt.hidden = true;
        joinTitle->setText(tr("이름을 알리지 않는 네트워크에 접속합니다."));
        otherNetworkBox->setVisible(true);
        networkNameEdit->clear();
        // The button ids are the values of wpa::Security, which lets onJoinConfirmed turn
        // checkedId() back into a security.
        securityChoice->button(int(wpa::Security::Wpa2))->setChecked(true);
        showPasswordFor(wpa::Security::Wpa2);
    } else {
        // row must be a valid index here; kNoRow has to be kept out by the caller.
        const wpa::Network &n = networks.at(row);
        attempt.ssid = n.ssid;
        attempt.security = n.security;
        attempt.hidden = n.hidden();
        // Refused before any panel opens or any request is sent.
        if (n.security == wpa::Security::Wep || n.security == wpa::Security::Enterprise) {
            setScanMessage(tr("%1 네트워크(%2)에는 접속할 수 없습니다: WPA2, WPA3와 개방 네트워크만 됩니다.")
                               .arg(wpa::displayName(n.ssid), wpa::securityLabel(n.security)));
            return;
        }
        // Must come before the lookup of saved networks, which goes by name, and a hidden entry
        // has none to look up.
        if (n.hidden()) {
            // Its name is not in the scan: ask for it, with its security known.
            joinTitle->setText(tr("이름을 알리지 않는 네트워크(%1)에 접속합니다.")
                                   .arg(wpa::securityLabel(n.security)));
            otherNetworkBox->setVisible(true);
            networkNameEdit->clear();
            securityChoice->button(int(n.security))->setChecked(true);
            showPasswordFor(n.security);
        } else if (const wpa::SavedNetwork *known = savedNetwork(n.ssid)) {
            // The known id is enough: startJoin skips ADD_NETWORK and the password is not asked
            // for again.
            attempt.saved = true;
            attempt.id = known->id;
            startJoin(attempt);
            return;
        } else if (!wpa::needsPassphrase(n.security)) {
            startJoin(attempt);
            return;
        } else {
            joinTitle->setText(QStringLiteral("%1 (%2)").arg(wpa::displayName(n.ssid), wpa::securityLabel(n.security)));
            // Hiding this box also tells onJoinConfirmed to keep the name and security from the
            // scan.
            otherNetworkBox->setVisible(false);
            showPasswordFor(n.security);
        }
    }
    // A password typed for an earlier network must not show up for this one.
    passwordEdit->clear();
    passwordEdit->setRevealed(false);
    pendingJoin = attempt;
    setScanMessage(QString());
    scanStack->setCurrentIndex(1);
}

void WFTPPlugin::showPasswordFor(wpa::Security security)
{
    const bool needs = wpa::needsPassphrase(security);
    passwordCaption->setVisible(needs);
    passwordEdit->setVisible(needs);
}

// Goes back to the list and empties the password field. The checks allow a call while the widgets
// do not exist.
void WFTPPlugin::closeJoinPanel()
{
    if (passwordEdit) {
        passwordEdit->clear();
        passwordEdit->setRevealed(false);
    }
    if (scanStack)
        scanStack->setCurrentIndex(0);
}

void WFTPPlugin::onJoinConfirmed()
{
    // Nothing is pending after a confirmed join, so a second press does nothing.
    if (!pendingJoin)
        return;
    // Works on a copy: when a check below fails, pendingJoin and the panel stay as they are and
    // the user can correct the input.
    JoinAttempt attempt = *pendingJoin;
    if (otherNetworkBox->isVisible()) {
        const QByteArray name = networkNameEdit->text().toUtf8();
        if (name.isEmpty()) {
            setScanMessage(tr("네트워크 이름을 입력하십시오."));
            return;
        }
        // An SSID is limited to 32 bytes, not characters. A Hangul syllable takes 3 bytes in
        // UTF-8, so 10 of them (30 bytes) fit and 11 (33 bytes) do not.
        if (name.size() > 32) {
            setScanMessage(tr("네트워크 이름이 너무 깁니다: 32바이트까지입니다."));
            return;
        }
        attempt.ssid = name;
        attempt.security = wpa::Security(securityChoice->checkedId());
    }
    QString passphrase;
    if (wpa::needsPassphrase(attempt.security)) {
        passphrase = passwordEdit->text();
        const QString problem = wpa::passphraseProblem(passphrase);
        if (!problem.isEmpty()) {
            setScanMessage(problem);
            return;
        }
    }
    // The id -1 is a placeholder, since wpa_supplicant assigns the real one only when startJoin
    // sends ADD_NETWORK.
    attempt.requests = wpa::joinRequests(-1, attempt.ssid, attempt.security, passphrase, attempt.hidden);
    pendingJoin.reset();
    closeJoinPanel(); // the password leaves the field
    startJoin(attempt);
}

// ADD_NETWORK, its SET_NETWORK lines, SELECT_NETWORK; a saved network is only
// selected. The outcome comes as an event.
void WFTPPlugin::startJoin(JoinAttempt attempt)
{
    // An open network picked from the list comes without requests, as it never passed through
    // onJoinConfirmed; they are made here with no passphrase.
    if (!attempt.saved && attempt.requests.isEmpty())
        attempt.requests = wpa::joinRequests(-1, attempt.ssid, attempt.security, QString(), attempt.hidden);
    join = attempt;
    const QString text = tr("연결 중… %1").arg(wpa::displayName(attempt.ssid));
    setScanMessage(text);
    linkStateLabel->setText(tr("  상태 : 연결 중…"));
    joinTimer.start();
    // With its id known and no lines to send, the next step is SELECT_NETWORK itself.
    if (join->saved) {
        sendNextJoinRequest();
        return;
    }
    supplicant.request("ADD_NETWORK", [this](const wpa::Reply &reply) {
        // The attempt may have ended while the request was under way.
        if (!join)
            return;
        bool ok = false;
        // The reply to ADD_NETWORK is the new id as a number; a text such as "FAIL" does not
        // convert and ends the join.
        const int id = reply.text.toInt(&ok);
        if (!reply.delivered || !ok) {
            joinFailed(tr("wpa_supplicant가 네트워크를 추가하지 않았습니다 (%1).")
                           .arg(QString::fromUtf8(reply.text)));
            return;
        }
        // With id 3, "SET_NETWORK -1 ssid ..." becomes "SET_NETWORK 3 ssid ...".
        join->id = id;
        // The requests were made before the id was known.
        for (QByteArray &request : join->requests)
            request.replace("SET_NETWORK -1 ", "SET_NETWORK " + QByteArray::number(id) + ' ');
        sendNextJoinRequest();
    });
}

// Sends one line and calls itself from the reply, so the first refusal stops the rest. When the
// list is empty the network is complete and gets selected.
void WFTPPlugin::sendNextJoinRequest()
{
    if (!join)
        return;
    if (join->requests.isEmpty()) {
        supplicant.request("SELECT_NETWORK " + QByteArray::number(join->id), [this](const wpa::Reply &reply) {
            if (join && !reply.ok())
                joinFailed(tr("wpa_supplicant가 네트워크를 고르지 않았습니다 (%1).")
                               .arg(QString::fromUtf8(reply.text)));
        });
        return;
    }
    // Taken off the list before it is sent; the lambda keeps its own copy for the error message.
    const QByteArray request = join->requests.takeFirst();
    supplicant.request(request, [this, request](const wpa::Reply &reply) {
        if (!join)
            return;
        if (!reply.ok()) {
            // A SET_NETWORK line can carry the passphrase, so it goes through wpa::redacted before
            // it is shown.
            joinFailed(tr("wpa_supplicant가 설정을 받지 않았습니다: %1 (%2).")
                           .arg(QString::fromUtf8(wpa::redacted(request)), QString::fromUtf8(reply.text)));
            return;
        }
        sendNextJoinRequest();
    });
}

// Changes the same network entry to WPA2 and selects it again. The caller must have checked that a
// join is running.
void WFTPPlugin::fallBackToWpa2()
{
    // Set first, so that the next rejection fails the join instead of starting another fallback.
    join->fellBack = true;
    join->requests = wpa::wpa2FallbackRequests(join->id);
    setScanMessage(tr("WPA3로 연결하지 못해 WPA2로 다시 연결하는 중… %1").arg(wpa::displayName(join->ssid)));
    // Restarting the timer gives the WPA2 attempt its full time.
    joinTimer.start();
    sendNextJoinRequest();
}

void WFTPPlugin::joinSucceeded()
{
    // Copied out, because join is reset next. With join empty, later events no longer count for
    // this attempt.
    const QString name = wpa::displayName(join->ssid);
    join.reset();
    joinTimer.stop();
    setScanMessage(tr("연결됨: %1").arg(name));
    // SELECT_NETWORK disabled every other network: enable them again so that the
    // appliance still joins them on its own, and keep what was joined.
    supplicant.request("ENABLE_NETWORK all");
    // Requests are handled in order on one thread, so the configuration is written after the
    // networks are enabled again. If writing fails, the connection stays and only the message
    // changes.
    supplicant.request("SAVE_CONFIG", [this, name](const wpa::Reply &reply) {
        if (!reply.ok())
            setScanMessage(tr("연결됨: %1 (저장하지 못했습니다: wpa_supplicant의 설정에 update_config=1이 "
                                          "필요합니다)")
                               .arg(name));
    });
    applyAddressesAgain();
    refreshSupplicantStatus();
    emit joinFinished();
}

void WFTPPlugin::joinFailed(const QString &reason)
{
    // A refused request, an event and the timer can each end the same attempt; only the first one
    // counts.
    if (!join)
        return;
    const JoinAttempt failed = *join;
    join.reset();
    joinTimer.stop();
    setScanMessage(tr("연결하지 못했습니다: %1 - %2").arg(wpa::displayName(failed.ssid), reason));
    // Removes the entry this attempt added, while a saved network stays. A negative id means
    // ADD_NETWORK never produced one. No SAVE_CONFIG is needed, since the entry is written only
    // after a success.
    if (!failed.saved && failed.id >= 0)
        supplicant.request("REMOVE_NETWORK " + QByteArray::number(failed.id));
    // Undoes SELECT_NETWORK, which disabled the other networks.
    supplicant.request("ENABLE_NETWORK all");
    refreshSupplicantStatus();
    emit joinFinished();
}

// Asks for STATUS, SIGNAL_POLL and LIST_NETWORKS one after the other and redraws once at the end,
// so the parts of the page match. Without a STATUS reply nothing changes and statusUpdated is not
// emitted.
void WFTPPlugin::refreshSupplicantStatus()
{
    if (!supplicant.isOpen() && !supplicant.isOpening())
        return;
    supplicant.request("STATUS", [this](const wpa::Reply &reply) {
        if (reply.failed())
            return;
        linkStatus = wpa::parseKeyValues(reply.text);
        supplicant.request("SIGNAL_POLL", [this](const wpa::Reply &signal) {
            // Cleared on failure, so old speed and signal figures do not stay; a failed
            // LIST_NETWORKS below keeps the previous list instead.
            signalStatus = signal.failed() ? QMap<QByteArray, QByteArray>() : wpa::parseKeyValues(signal.text);
            supplicant.request("LIST_NETWORKS", [this](const wpa::Reply &list) {
                if (!list.failed())
                    saved = wpa::parseListNetworks(list.text);
                showSupplicantStatus();
                showSavedNetworks();
                showNetworks();
                emit statusUpdated();
            });
        });
    });
}

void WFTPPlugin::showSupplicantStatus()
{
    if (!linkStateLabel)
        return;
    const QByteArray state = linkStatus.value("wpa_state");
    // COMPLETED is tested first, so it wins even while a join is running; otherwise a join shows
    // as connecting whatever the state is.
    const bool connected = state == "COMPLETED";
    QString stateText;
    if (connected)
        stateText = tr("연결됨 (%1)").arg(QString::fromUtf8(linkStatus.value("bssid")));
    else if (join || state == "ASSOCIATING" || state == "AUTHENTICATING" || state == "ASSOCIATED"
             || state == "4WAY_HANDSHAKE" || state == "GROUP_HANDSHAKE")
        stateText = tr("연결 중…");
    else
        stateText = tr("연결 안 됨");
    linkStateLabel->setText(tr("  상태 : ") + stateText);
    const QString name = connected ? wpa::displayName(wpa::decodeSsid(linkStatus.value("ssid"))) : QString();
    networkLabel->setText(tr("  네트워크 : ") + name);
    const QByteArray speed = signalStatus.value("LINKSPEED");
    speedLabel->setText(tr("  속도 : ")
                        + (connected && !speed.isEmpty() ? QStringLiteral("%1 Mb/s").arg(QString::fromUtf8(speed))
                                                         : QString()));
    const QByteArray rssi = signalStatus.value("RSSI");
    signalLabel->setText(tr("  신호 강도 : ")
                         + (connected && !rssi.isEmpty()
                                ? QStringLiteral("%1 dBm (%2/4)").arg(QString::fromUtf8(rssi)).arg(wpa::barsFromDbm(rssi.toInt()))
                                : QString()));
    securityLabel->setText(tr("  보안 : ")
                           + (connected ? securityOfKeyMgmt(linkStatus.value("key_mgmt")) : QString()));
    // Not tied to the connected state as the fields above are; without an ip_address in STATUS it
    // stays blank.
    ipLabel->setText(tr("  IP 주소 : ") + QString::fromUtf8(linkStatus.value("ip_address")));
}

// Rebuilds the rows from saved. It runs from a reply, not inside a click on a row's button, so
// that button can be deleted here.
void WFTPPlugin::showSavedNetworks()
{
    if (!savedRows)
        return;
    while (savedRows->count() > 1) { // the stretch stays last
        // takeAt hands over the layout item but does not delete its widget, so both are deleted
        // here.
        QLayoutItem *item = savedRows->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (saved.isEmpty()) {
        auto *none = new QLabel(tr("저장된 네트워크가 없습니다."));
        none->setObjectName(QStringLiteral("noSavedNetwork"));
        savedRows->insertWidget(0, none);
        return;
    }
    int at = 0;
    for (const wpa::SavedNetwork &s : saved) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("savedNetworkRow"));
        row->setProperty("networkId", s.id);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(2, 0, 2, 0);
        const QString name = wpa::displayName(s.ssid);
        auto *label = new QLabel(name + (s.current ? tr(" (연결됨)") : QString()), row);
        label->setObjectName(QStringLiteral("savedNetworkName"));
        // The name's length does not count for the width, so a long one cannot push the button out
        // of the row.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(label, 1);
        auto *forget = new QPushButton(tr("삭제"), row);
        forget->setObjectName(QStringLiteral("forgetButton"));
        forget->setFocusPolicy(Qt::NoFocus);
        forget->setFixedSize(64, kRowHeight);
        layout->addWidget(forget);
        // Id and name are captured by value, because saved may be replaced before the button is
        // pressed.
        const int id = s.id;
        connect(forget, &QPushButton::clicked, this, [this, id, name] { forgetNetwork(id, name); });
        row->setMinimumHeight(kRowHeight);
        savedRows->insertWidget(at++, row);
    }
}

// Removes the network from the running wpa_supplicant and then from its configuration file. If the
// removal is refused, nothing is saved.
void WFTPPlugin::forgetNetwork(int id, const QString &name)
{
    supplicant.request("REMOVE_NETWORK " + QByteArray::number(id), [this, name](const wpa::Reply &reply) {
        if (!reply.ok()) {
            setStatusMessage(tr("%1을(를) 지우지 못했습니다 (%2).").arg(name, QString::fromUtf8(reply.text)));
            return;
        }
        supplicant.request("SAVE_CONFIG", [this, name](const wpa::Reply &save) {
            setStatusMessage(save.ok() ? tr("삭제했습니다: %1").arg(name)
                                       : tr("삭제했지만 저장하지 못했습니다: %1 (update_config=1이 필요합니다)")
                                             .arg(name));
            // Refreshed even if saving failed, since the running wpa_supplicant has already
            // dropped the entry.
            refreshSupplicantStatus();
        });
    });
}
