// The words of a transfer row in both languages, through the program's real catalogue:
// Korean with no translator installed, English once it is. Speeds and sizes keep their
// units; time left reads in words ("1분 10초 남음" / "1 min 10 s left").
#include "backupreport.h"
#include "filecopier.h"
#include "translatorset.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QTest>

#include <functional>

namespace {

using S = TransferRow::State;

// Builds transfer rows by hand and checks the texts TransferTexts makes of them, with no queue,
// server or stick running. makeRow gives a base row, and a case changes just the fields it is
// about. cases() pairs a function that makes a text with its Korean and English wording;
// words_data lists each pair once per language, and words installs the language before it calls
// the function. The other tests compare the state words with each other and translate kept
// reasons. They share one TranslatorSet, so each applies the language it needs before asking for a
// text.
TransferRow makeRow(S state)
{
    TransferRow row;
    row.id = 7;
    row.senderSide = QStringLiteral("usb");
    row.receiverSide = QStringLiteral("usb");
    row.name = QStringLiteral("/photos");
    row.source = QStringLiteral("/media/usb1/photos");
    row.target = QStringLiteral("/media/usb0/backup/photos");
    row.fromText = QStringLiteral("usb Kingston DataTraveler");
    row.toText = QStringLiteral("usb SanDisk Cruzer/backup");
    row.state = state;
    row.bytesTotal = qint64(40) << 20;
    row.bytesDone = qint64(12) << 20;
    row.filesTotal = 1;
    return row;
}

// One text with its wording in both languages. The tag becomes part of the data row's name, so it
// has to tell the cases apart in the test output.
struct Case
{
    const char *tag;
    // A function rather than a finished string: the table is built once, before words() picks a
    // language, so a text made at that point would be stuck in whatever language was installed
    // then.
    std::function<QString()> text;
    QString korean;
    QString english;
};

const QList<Case> &cases()
{
    static const QList<Case> all = {
        {"waiting", [] { return TransferTexts::stateLine(makeRow(S::Waiting), false); },
         QStringLiteral("대기 중"), QStringLiteral("Waiting")},
        {"waiting, paused", [] { return TransferTexts::stateLine(makeRow(S::Waiting), true); },
         QStringLiteral("일시 정지 (대기 중)"), QStringLiteral("Paused (waiting)")},
        {"waiting for its stick", [] {
             TransferRow row = makeRow(S::Waiting);
             // The reason is a fixed prefix followed by the device's name. The prefix is
             // translated, and the name has to come through unchanged in both languages, even
             // though its place in the sentence differs.
             row.reason = QLatin1String(TransferQueue::kWaitingFor) + QStringLiteral("Kingston DataTraveler");
             return TransferTexts::stateLine(row, false);
         },
         QStringLiteral("Kingston DataTraveler 연결을 기다리는 중"), QStringLiteral("Waiting for Kingston DataTraveler")},
        {"writing", [] { return TransferTexts::state(makeRow(S::Writing), false); },
         QStringLiteral("USB에 쓰는 중"), QStringLiteral("Writing to the stick")},
        {"finished, verified", [] {
             TransferRow row = makeRow(S::Finished);
             // The state alone would read "Finished"; this flag is what adds the second word to
             // the line.
             row.verified = true;
             return TransferTexts::stateLine(row, false);
         },
         QStringLiteral("완료, 확인됨"), QStringLiteral("Finished, verified")},
        {"finished, progress column", [] { return TransferTexts::progress(makeRow(S::Finished), false); },
         QStringLiteral("완료"), QStringLiteral("Finished")},
        {"cancelled", [] { return TransferTexts::stateLine(makeRow(S::Cancelled), false); },
         QStringLiteral("취소됨"), QStringLiteral("Cancelled")},
        {"skipped", [] { return TransferTexts::state(makeRow(S::Skipped), false); },
         QStringLiteral("건너뜀"), QStringLiteral("Skipped")},
        {"failed, a copier's reason", [] {
             TransferRow row = makeRow(S::Failed);
             // Reasons are kept in Korean, the language of the source texts, and translated when
             // shown, so this one has to turn into English once the catalogue is installed.
             row.reason = QStringLiteral("저장 공간이 부족합니다");
             return TransferTexts::stateLine(row, false);
         },
         QStringLiteral("실패: 저장 공간이 부족합니다"), QStringLiteral("Failed: no space left")},
        {"failed, a server's reply as told", [] {
             TransferRow row = makeRow(S::Failed);
             // A reply that is no text of the program has no translation and passes through as it
             // came, in both languages; only the "Failed" before it changes.
             row.reason = QStringLiteral("550 Permission denied.");
             return TransferTexts::stateLine(row, false);
         },
         QStringLiteral("실패: 550 Permission denied."), QStringLiteral("Failed: 550 Permission denied.")},
        {"failed, progress column", [] {
             TransferRow row = makeRow(S::Failed);
             // The progress column gives the reason alone, without the "Failed: " that stateLine
             // puts in front of it.
             row.reason = QStringLiteral("확인 실패: 내용이 다릅니다");
             return TransferTexts::progress(row, false);
         },
         QStringLiteral("확인 실패: 내용이 다릅니다"), QStringLiteral("verify failed: content differs")},
        {"file name exists", [] { return TransferTexts::stateLine(makeRow(S::NeedsDecision), false); },
         QStringLiteral("선택 필요: 같은 이름이 있음"), QStringLiteral("Needs a decision: name exists")},
        {"folder, one name there", [] {
             TransferRow row = makeRow(S::NeedsDecision);
             row.folder = true;
             // One clash is a case of its own because English needs the singular, "1 file there";
             // the Korean wording is the same for one and for many.
             row.clashes = 1;
             return TransferTexts::stateLine(row, false);
         },
         QStringLiteral("선택 필요: 같은 이름 1개"), QStringLiteral("Needs a decision: 1 file there")},
        {"folder, names there", [] {
             TransferRow row = makeRow(S::NeedsDecision);
             row.folder = true;
             // The plural counterpart of the case above. For a folder the line tells the number of
             // clashes, where a single file just says that the name exists.
             row.clashes = 3;
             return TransferTexts::stateLine(row, false);
         },
         QStringLiteral("선택 필요: 같은 이름 3개"), QStringLiteral("Needs a decision: 3 files there")},
        {"folder, files counted", [] {
             TransferRow row = makeRow(S::Sending);
             // The count of files belongs to folders: 3 done of 10 is added after the state word.
             // The base row, with one file and no folder flag, shows no count.
             row.folder = true;
             row.filesTotal = 10;
             row.filesDone = 3;
             return TransferTexts::stateLine(row, false);
         },
         QStringLiteral("보내는 중 · 파일 3/10"), QStringLiteral("Sending · 3 of 10 files")},
        {"bytes while running", [] { return TransferTexts::sizeLine(makeRow(S::Sending)); },
         QStringLiteral("12.0 MB / 40.0 MB"), QStringLiteral("12.0 MB / 40.0 MB")},
        {"bytes and speed", [] {
             TransferRow row = makeRow(S::Sending);
             // Speeds are in bytes per second with 1024-based units, so this value reads 18.4
             // MB/s. The case before it leaves the speed unset, and the line then ends after the
             // sizes.
             row.speed = 18.4 * 1024 * 1024;
             return TransferTexts::sizeLine(row);
         },
         QStringLiteral("12.0 MB / 40.0 MB · 18.4 MB/s"), QStringLiteral("12.0 MB / 40.0 MB · 18.4 MB/s")},
        {"speed not known yet", [] { return TransferTexts::rate(makeRow(S::Sending), false); },
         QStringLiteral("속도 재는 중"), QStringLiteral("measuring speed")},
        {"time left", [] {
             TransferRow row = makeRow(S::Sending);
             // 2840 MB left at 40 MB/s is 71 s, which reads "1 min 11 s left". Nothing is done
             // yet, so the whole size counts as left.
             row.bytesTotal = qint64(2840) << 20;
             row.bytesDone = 0;
             row.speed = 40 << 20;
             return TransferTexts::rate(row, false);
         },
         QStringLiteral("1분 11초 남음"), QStringLiteral("1 min 11 s left")},
        {"flushing", [] { return TransferTexts::rate(makeRow(S::Writing), false); },
         QStringLiteral("기록을 마치는 중"), QStringLiteral("flushing")},
        {"read back, size not told", [] { return TransferTexts::rate(makeRow(S::Verifying), false); },
         QStringLiteral("다시 읽는 중"), QStringLiteral("reading back")},
        {"read back: its share", [] {
             TransferRow row = makeRow(S::Verifying);
             // Reading back has its own counters. 450 of 1000 MB gives 45%, while the base row's
             // copy counters, 12 of 40 MB, would give 30%, so a mix-up of the two pairs shows.
             row.verifyTotal = qint64(1000) << 20;
             row.verifyDone = qint64(450) << 20;
             return TransferTexts::stateLine(row, false);
         },
         QStringLiteral("확인 중 45%"), QStringLiteral("Verifying 45%")},
        {"read back: time left", [] {
             TransferRow row = makeRow(S::Verifying);
             row.verifyTotal = qint64(1000) << 20;
             row.verifyDone = qint64(450) << 20;
             // 1000 - 450 = 550 MB left at 40 MB/s is 13.75 s, shown as 14 s. The time comes from
             // verifySpeed; the copy speed is left unset here.
             row.verifySpeed = 40 << 20;
             return TransferTexts::rate(row, false);
         },
         QStringLiteral("14초 남음"), QStringLiteral("14 s left")},
        {"read back: bytes and speed", [] {
             TransferRow row = makeRow(S::Verifying);
             // While verifying, the size line shows the bytes read back instead of the bytes
             // copied. 1000 MB is below 1024 MB, so it stays in MB and does not turn into 1.0 GB.
             row.verifyTotal = qint64(1000) << 20;
             row.verifyDone = qint64(450) << 20;
             row.verifySpeed = 40 << 20;
             return TransferTexts::sizeLine(row);
         },
         QStringLiteral("450.0 MB / 1000.0 MB · 40.0 MB/s"), QStringLiteral("450.0 MB / 1000.0 MB · 40.0 MB/s")},
        {"no room", [] { return TransferTexts::noRoom(qint64(6) << 20, qint64(1300) << 10, 0); },
         QStringLiteral("받는 장치의 공간이 모자랍니다: 6.0 MB 필요, 여유 1.3 MB."),
         QStringLiteral("Not enough space on the receiving device: 6.0 MB needed, 1.3 MB free.")},
        {"no room, some held by the queue", [] { return TransferTexts::noRoom(1000, 0, 600 << 10); },
         QStringLiteral("받는 장치의 공간이 모자랍니다: 1000 B 필요, 여유 0 B (대기열의 전송에 600.0 KB 예약됨)."),
         QStringLiteral("Not enough space on the receiving device: 1000 B needed, 0 B free "
                        "(600.0 KB held for transfers in the queue).")},
        {"seconds", [] { return TransferTexts::duration(42); }, QStringLiteral("42초"), QStringLiteral("42 s")},
        {"nothing left", [] { return TransferTexts::duration(-5); }, QStringLiteral("0초"), QStringLiteral("0 s")},
        {"minutes", [] { return TransferTexts::duration(725); }, QStringLiteral("12분 5초"),
         QStringLiteral("12 min 5 s")},
        {"an hour and more", [] { return TransferTexts::duration(3723); }, QStringLiteral("1시간 2분"),
         QStringLiteral("1 h 2 min")},
        {"details", [] {
             // The full text of a row: the name loses its leading slash, 5000 bytes are 5000 /
             // 1024 = 4.9 KB with the exact count beside it, and the reason appears twice, in the
             // state and on its own line. The three times were never set, so each reads as a dash.
             TransferRow row = makeRow(S::Failed);
             row.folder = true;
             row.filesTotal = 240;
             row.bytesTotal = 5000;
             row.reason = FileCopier::kDeviceRemoved;
             return TransferTexts::details(row, false);
         },
         QStringLiteral("photos\n상태: 실패: 장치가 제거되었습니다\n보내는 곳: usb /media/usb1/photos\n"
                        "받는 곳: usb /media/usb0/backup/photos\n크기: 4.9 KB (5000바이트), 파일 240개\n"
                        "이유: 장치가 제거되었습니다\n추가 - · 시작 - · 끝 -"),
         QStringLiteral("photos\nState: Failed: device removed\nFrom: usb /media/usb1/photos\n"
                        "To: usb /media/usb0/backup/photos\nSize: 4.9 KB (5000 bytes), 240 files\n"
                        "Reason: device removed\nQueued - · started - · ended -")},
    };
    return all;
}

} // namespace

class tst_TransferTexts : public QObject
{
    Q_OBJECT
private slots:
    void words_data();
    void words();
    void everyStateHasItsWord();
    void keptReasons_data();
    void keptReasons();

private:
    // Keeps the translators installed from one test function to the next, so a language set by an
    // earlier test stays until the next apply().
    TranslatorSet translators;
};

void tst_TransferTexts::words_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("english");
    for (int i = 0; i < cases().size(); ++i) {
        // Each case gives two rows, told apart by the language in the name, so a failure shows at
        // once which wording is off.
        QTest::addRow("%s, Korean", cases()[i].tag) << i << false;
        QTest::addRow("%s, English", cases()[i].tag) << i << true;
    }
}

void tst_TransferTexts::words()
{
    QFETCH(int, index);
    QFETCH(bool, english);
    const Case &c = cases()[index];
    // Has to come before c.text() below, as the text is made in the language installed at that
    // moment.
    const QStringList installed = translators.apply(english ? Language::English : Language::Korean);
    // Without the catalogue every English text would come out in Korean; checking for it first
    // names the real cause instead of a long list of wrong words. Korean needs no such check, as
    // it is the language of the source texts.
    if (english)
        QVERIFY(installed.contains(QStringLiteral("filehub")));
    QCOMPARE(c.text(), english ? c.english : c.korean);
}

// No state is left without words, and no two states read the same (a paused row
// reads "일시 정지" whatever it waited or sent).
void tst_TransferTexts::everyStateHasItsWord()
{
    for (Language language : {Language::Korean, Language::English}) {
        translators.apply(language);
        // Starts empty for each language, since words have to differ within one language only.
        QStringList words;
        // The states are listed by hand, so a state added to TransferRow::State is covered only
        // once it is added here too.
        for (S state : {S::Waiting, S::Sending, S::Writing, S::Verifying, S::Finished, S::Failed, S::Skipped,
                        S::Cancelled, S::NeedsDecision}) {
            const QString word = TransferTexts::stateWord(state);
            QVERIFY(!word.isEmpty());
            // The failure message carries the repeated word, as the loop alone would not tell
            // which state clashed.
            QVERIFY2(!words.contains(word), qPrintable(word));
            words << word;
        }
        QCOMPARE(TransferTexts::stateWord(S::Waiting, true), TransferTexts::stateWord(S::Sending, true));
        // The paused word must also differ from the nine words above, or a paused row could be
        // taken for one in another state.
        QVERIFY(!words.contains(TransferTexts::stateWord(S::Waiting, true)));
    }
}

// A reason kept in a row reads in the language shown, and so does the English one an
// earlier version kept in its journal; a failed clean-up keeps the server's own words.
void tst_TransferTexts::keptReasons_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("korean");
    QTest::addColumn<QString>("english");
    // Takes the expected texts as UTF-8 literals and converts them in one place, which keeps the
    // rows below short.
    const auto row = [](const char *tag, const QString &kept, const char *korean, const char *english) {
        QTest::newRow(tag) << kept << QString::fromUtf8(korean) << QString::fromUtf8(english);
    };
    // A prefix, not a whole reason: what follows it is either the server's reply, kept as it came,
    // or a text of the program, which is translated as well. The two clean-up rows below cover one
    // each.
    const QString failed = QString::fromUtf8(TransferQueue::kCleanupFailed);
    row("waits for the connection", QString::fromUtf8(TransferQueue::kWaitsForConnection),
        "FTP 서버에 연결되면 이어서 합니다", "resumes once the FTP server is connected");
    row("clean-up waits", QString::fromUtf8(TransferQueue::kCleanupWaits), "FTP 서버에 연결되면 서버의 임시 파일을 지웁니다",
        "removes its temporary file on the server once the FTP server is connected");
    row("clean-up running", QString::fromUtf8(TransferQueue::kCleanupRunning), "서버의 임시 파일을 지우는 중",
        "removing its temporary file on the server");
    row("clean-up failed, the server's words", failed + QStringLiteral("550 Permission denied."),
        "서버에 임시 파일이 남았습니다: 550 Permission denied.",
        "temporary file left on the server: 550 Permission denied.");
    row("clean-up failed, the plug-in cannot", failed + QString::fromUtf8(RemoteCleanups::kCannotDelete),
        "서버에 임시 파일이 남았습니다: FTP 플러그인이 지울 수 없습니다",
        "temporary file left on the server: the FTP plug-in cannot delete it");
    row("target as new", QStringLiteral("받는 곳의 파일이 같거나 더 새롭습니다"), "받는 곳의 파일이 같거나 더 새롭습니다",
        "the copy there is as new");
    row("all there", QStringLiteral("모든 파일이 이미 있습니다"), "모든 파일이 이미 있습니다", "every file is there already");
    row("stick not mounted", QStringLiteral("USB 장치가 마운트되어 있지 않습니다"), "USB 장치가 마운트되어 있지 않습니다",
        "the stick is not mounted");
    row("backup, target unwritable", BackupTexts::kTargetUnwritable, "대상에 쓸 수 없습니다", "cannot write to the target");
    row("backup, target on the source", BackupTexts::kTargetIsSource, "대상이 원본 USB 장치에 있습니다",
        "the target is on the source stick");
    row("backup, a file not copied", BackupTexts::kCopyFailed, "복사 실패", "copy failed");
    // Kept by an earlier version.
    row("earlier, waits for the connection", QStringLiteral("resumes once the FTP server is connected"),
        "FTP 서버에 연결되면 이어서 합니다", "resumes once the FTP server is connected");
    // An old English reason with a variable end: the prefix has to be recognised and put into
    // Korean, while the server's reply after it stays untouched.
    row("earlier, clean-up failed", QStringLiteral("temporary file left on the server: 550 Permission denied."),
        "서버에 임시 파일이 남았습니다: 550 Permission denied.",
        "temporary file left on the server: 550 Permission denied.");
    row("earlier, device removed", QStringLiteral("device removed"), "장치가 제거되었습니다", "device removed");
}

void tst_TransferTexts::keptReasons()
{
    QFETCH(QString, kept);
    QFETCH(QString, korean);
    QFETCH(QString, english);
    // The same kept text is read twice, first in Korean and then in English, so the language is
    // applied at reading time and the stored reason never needs rewriting when the user switches.
    translators.apply(Language::Korean);
    QCOMPARE(TransferTexts::reason(kept), korean);
    QVERIFY(translators.apply(Language::English).contains(QStringLiteral("filehub")));
    QCOMPARE(TransferTexts::reason(kept), english);
}

// Texts and translators need no window, so a core application is enough and the test runs without
// a display.
QTEST_GUILESS_MAIN(tst_TransferTexts)
#include "tst_transfertexts.moc"
