// The transfer side of the window walked in Korean, then in English, then in Korean
// again, switched as the operator switches (device settings, "언어 / Language"): the
// transfer page with real rows of two stand-in sticks (a verified copy, a paused one,
// one whose name exists), a row's details, the conflict sheet, the shutdown question
// and the question before cancelling a copy under way. Every visible text and every
// line the list draws is in the one language, rows made in the other language read
// anew at once, nothing is outside the window, and no word is cut.
#include "fakeboard.h"
#include "labelledbutton.h"
#include "languagecheck.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "copyworker.h"
#include "touchdialogs.h"
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transferqueue.h"
#include "transferrows.h"
#include "transfertexts.h"
#include "translatorset.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#define QTRY_LONG_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)

namespace {

using S = TransferRow::State;

// The fixtures' device and file names, units and the product names kept in both languages.
const QStringList kNames = {
    QStringLiteral("Coult not load the plugin"),   // the written words of the window built without plug-ins
    QStringLiteral("USB"), QStringLiteral("usb"), QStringLiteral("FTP"), QStringLiteral("Device"),
    QStringLiteral("SanDisk"), QStringLiteral("Cruzer"), QStringLiteral("Kingston"), QStringLiteral("DataTraveler"),
    QStringLiteral("inbox"), QStringLiteral("report.pdf"), QStringLiteral("big.bin"), QStringLiteral("my notes.txt"),
    QStringLiteral("sticks"), QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB"),
};

// A line the list elides ends or begins a name with "…": that piece is part of a name.
QString withoutElidedPieces(QString line)
{
    static const QRegularExpression piece(QStringLiteral("[A-Za-z]+…|…[A-Za-z]+"));
    return line.replace(piece, QStringLiteral("…"));
}

const QString kFirst = QStringLiteral("SanDisk Cruzer USB Device");
const QString kSecond = QStringLiteral("Kingston DataTraveler USB Device");

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

QTreeWidgetItem *entry(QTreeWidget *tree, const QString &device, const QString &name)
{
    const auto tops = tree->findItems(device, Qt::MatchExactly);
    for (int i = 0; !tops.isEmpty() && i < tops.first()->childCount(); ++i) {
        if (tops.first()->child(i)->text(0) == name)
            return tops.first()->child(i);
    }
    return nullptr;
}

void touch(QTreeWidget *tree, QTreeWidgetItem *item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

} // namespace

class tst_TransferLanguages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void walk_data();
    void walk();
    void openSheetFollowsTheLanguage();
    void cancelQuestionInEachLanguage();

private:
    template <typename T = QPushButton>
    T *find(const char *name) { return window->findChild<T *>(QLatin1String(name)); }
    void tap(const char *name);
    void look(const QString &where);
    void queueCopy(const QString &into, const QString &what);
    int rowNamed(const QString &name) const;
    void touchRow(int row);

    QTemporaryDir work;
    QTemporaryDir noPlugins;
    std::unique_ptr<FakeBoard> board;
    TranslatorSet translators;
    std::unique_ptr<Widget> window;
    TransferList *list = nullptr;
    ScreenLanguage language;
    QStringList problems;
};

void tst_TransferLanguages::initTestCase()
{
    QVERIFY(work.isValid() && noPlugins.isValid());
    board = std::make_unique<FakeBoard>();
    board->addDisk('a', FakeBoard::usbAttributes("SanDisk", "Cruzer"));
    board->addDisk('b', FakeBoard::usbAttributes("Kingston", "DataTraveler"));
    const QString first = board->mountStick('a', QStringLiteral("usb0"), 7811072, 1234560);
    const QString second = board->mountStick('b', QStringLiteral("usb1"), 3900000, 100);
    QVERIFY(QDir(first).mkpath(QStringLiteral("inbox")));
    writeFile(first + QStringLiteral("/inbox/my notes.txt"), QByteArray(51, 'o'));
    writeFile(second + QStringLiteral("/my notes.txt"), "newer!");
    writeFile(second + QStringLiteral("/report.pdf"), QByteArray(300000, 'r'));
    // Big enough that a copy held after a block or two has more than a few seconds left
    // at the speed those blocks suggest.
    writeFile(second + QStringLiteral("/big.bin"), QByteArray(128 << 20, 'b'));
    {
        ModalBoxCloser closer;   // the box saying that no plug-in was found
        window = std::make_unique<Widget>(noPlugins.path());
    }
    window->useLanguages(&translators, work.filePath(QStringLiteral("language.conf")));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    list = find<TransferList>("transferList");

    QSignalSpy scanned(window.get(), &Widget::usbScanFinished);
    tap("deviceTreesButton");
    QVERIFY(scanned.wait());
    // A copy that ends verified, then, with the queue paused, one that waits and one
    // whose name is there already.
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    QTRY_LONG_VERIFY(rowNamed(QStringLiteral("/report.pdf")) >= 0
                     && TransferRows::text(list, rowNamed(QStringLiteral("/report.pdf")), TransferListModel::StateRole)
                             == TransferTexts::stateWord(S::Finished));
    find("transferPauseButton")->click();   // on the transfer page, which is not shown
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("my notes.txt"));
    auto *sheet = find<ConflictSheet>("conflictSheet");
    QTRY_LONG_VERIFY(sheet->isVisible());
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("conflictLater")), Qt::LeftButton);
    QTRY_VERIFY(!sheet->isVisible());
    QCOMPARE(TransferRows::count(list), 3);
}

void tst_TransferLanguages::tap(const char *name)
{
    QPushButton *button = find(name);
    QVERIFY2(button && button->isVisible(), name);
    QTest::mouseClick(button, Qt::LeftButton);
}

void tst_TransferLanguages::queueCopy(const QString &into, const QString &what)
{
    auto *receive = find<QTreeWidget>("receiveTree");
    auto *send = find<QTreeWidget>("sendTree");
    QTreeWidgetItem *folder = entry(receive, kFirst, into);
    QTreeWidgetItem *file = entry(send, kSecond, what);
    QVERIFY(folder && file);
    touch(receive, folder);
    touch(send, file);
    tap("downloadButton");
}

int tst_TransferLanguages::rowNamed(const QString &name) const
{
    for (int i = 0; i < TransferRows::count(list); ++i) {
        if (TransferRows::text(list, i, TransferListModel::FileRole) == name)
            return i;
    }
    return -1;
}

void tst_TransferLanguages::touchRow(int row)
{
    QVERIFY(row >= 0);
    TransferRows::touch(list, row);
}

// The window and what is open on it, the lines the list draws for each row (they are
// painted, not widgets) and the side buttons' drawn labels.
void tst_TransferLanguages::look(const QString &where)
{
    QCoreApplication::processEvents();
    for (const QString &problem : allScreenProblems(window.get(), language))
        problems << where + QStringLiteral(": ") + problem;
    if (!list->isVisible())
        return;
    for (int row = 0; row < TransferRows::count(list); ++row) {
        for (const QString &line : list->displayedLines(row)) {
            const QString problem = languageProblem(withoutElidedPieces(line), language);
            if (!problem.isEmpty())
                problems << where + QStringLiteral(": row %1: ").arg(row) + problem;
        }
    }
    for (const char *name : {"transferFirstButton", "transferRemoveButton", "transferPauseButton", "transferLastButton"}) {
        auto *button = find<LabelledButton>(name);
        const QString problem = languageProblem(button->label(), language);
        if (!problem.isEmpty())
            problems << where + QStringLiteral(": ") + QLatin1String(name) + QStringLiteral(": ") + problem;
        if (button->fontMetrics().horizontalAdvance(button->label()) > button->labelRect().width())
            problems << where + QStringLiteral(": ") + QLatin1String(name) + QStringLiteral(": label cut: ")
                            + button->label();
    }
}

void tst_TransferLanguages::walk_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Korean") << false;
    QTest::newRow("English") << true;
    QTest::newRow("Korean again") << false;
}

void tst_TransferLanguages::walk()
{
    QFETCH(bool, english);
    language = {english ? ScreenLanguage::English : ScreenLanguage::Korean, kNames + QStringList{board->root()}};
    problems.clear();
    tap("deviceSettingsButton");
    QSignalSpy saved(window.get(), &Widget::languageSaved);
    tap(english ? "englishButton" : "koreanButton");
    QCOMPARE(translators.language(), english ? Language::English : Language::Korean);
    QVERIFY(saved.wait());   // the event loop has run: the language change reached every widget

    // The rows were made in the language before: they read in this one at once.
    tap("transfersButton");
    const int finished = rowNamed(QStringLiteral("/report.pdf"));
    const int waiting = rowNamed(QStringLiteral("/big.bin"));
    const int conflict = rowNamed(QStringLiteral("/my notes.txt"));
    QCOMPARE(list->displayedLines(finished)[1].section(QStringLiteral("  "), 0, 0),
             english ? QStringLiteral("Finished, verified") : QStringLiteral("완료, 확인됨"));
    QCOMPARE(TransferRows::text(list, waiting, TransferListModel::StateRole), english ? QStringLiteral("Paused") : QStringLiteral("일시 정지"));
    QCOMPARE(TransferRows::text(list, conflict, TransferListModel::StateRole),
             english ? QStringLiteral("Needs a decision") : QStringLiteral("선택 필요"));
    QCOMPARE(find<QLabel>("transferStatus")->text(),
             english ? QStringLiteral("Queue paused: 2 waiting") : QStringLiteral("대기열 일시 정지: 2개 대기 중"));
    QCOMPARE(find<LabelledButton>("transferPauseButton")->label(),
             english ? QStringLiteral("Resume") : QStringLiteral("계속"));
    look(QStringLiteral("transfer page"));

    // A finished row's details, then the conflict row's with its question.
    touchRow(rowNamed(QStringLiteral("/report.pdf")));
    QVERIFY(find("transferDetailsClose")->isVisible());
    look(QStringLiteral("details of a finished row"));
    touchRow(rowNamed(QStringLiteral("/my notes.txt")));
    QVERIFY(find("transferDecideButton")->isVisible());
    look(QStringLiteral("details of a row that needs a decision"));
    tap("transferDecideButton");
    auto *sheet = find<ConflictSheet>("conflictSheet");
    QTRY_VERIFY(sheet->isVisible());
    QCOMPARE(sheet->findChild<QPushButton *>(QStringLiteral("conflictKeepBoth"))->text(),
             english ? QStringLiteral("Keep both") : QStringLiteral("둘 다 두기"));
    for (QPushButton *option : sheet->findChildren<QPushButton *>())
        QVERIFY(option->height() >= 48);
    look(QStringLiteral("conflict sheet"));
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("conflictApplyToAll")), Qt::LeftButton);
    look(QStringLiteral("conflict sheet, apply to all on"));
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("conflictLater")), Qt::LeftButton);
    QTRY_VERIFY(!sheet->isVisible());
    tap("transferDetailsClose");

    // The shutdown question while transfers wait.
    auto *question = find<TouchQuestion>("touchQuestion");
    tap("shutdownButton");
    QTRY_VERIFY(question->isVisible());
    QVERIFY2(question->findChild<QLabel *>(QStringLiteral("touchDialogText"))->text().startsWith(
                     english ? QStringLiteral("2 transfers are waiting or running.")
                             : QStringLiteral("전송 2개가 대기 중이거나 진행 중입니다.")),
             qPrintable(question->findChild<QLabel *>(QStringLiteral("touchDialogText"))->text()));
    look(QStringLiteral("shutdown question"));
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("touchQuestionNo")), Qt::LeftButton);
    QTRY_VERIFY(!question->isVisible());

    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

// A language change reaches a sheet that is open: its question and its answers.
void tst_TransferLanguages::openSheetFollowsTheLanguage()
{
    auto restore = qScopeGuard([this] { translators.apply(Language::Korean); });
    tap("transfersButton");
    touchRow(rowNamed(QStringLiteral("/my notes.txt")));
    tap("transferDecideButton");
    auto *sheet = find<ConflictSheet>("conflictSheet");
    QTRY_VERIFY(sheet->isVisible());
    auto *text = sheet->findChild<QLabel *>(QStringLiteral("touchDialogText"));
    auto *replace = sheet->findChild<QPushButton *>(QStringLiteral("conflictReplace"));
    QVERIFY2(text->text().startsWith(QStringLiteral("\"my notes.txt\": usb SanDisk Cruzer/inbox에 같은 이름이")),
             qPrintable(text->text()));
    QCOMPARE(replace->text(), QStringLiteral("바꾸기"));
    translators.apply(Language::English);
    QCoreApplication::processEvents();
    QVERIFY2(text->text().startsWith(QStringLiteral("\"my notes.txt\" is already in usb SanDisk Cruzer/inbox.\nThere: 51 B")),
             qPrintable(text->text()));
    QCOMPARE(replace->text(), QStringLiteral("Replace"));
    language = {ScreenLanguage::English, kNames + QStringList{board->root()}};
    problems.clear();
    look(QStringLiteral("conflict sheet, switched while open"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("conflictLater")), Qt::LeftButton);
    QTRY_VERIFY(!sheet->isVisible());
}

// Cancelling a copy that is under way asks first, in the language of the moment.
void tst_TransferLanguages::cancelQuestionInEachLanguage()
{
    auto restore = qScopeGuard([this] { translators.apply(Language::Korean); });
    // The worker holds the copy as it begins, or, where it had begun before the queue
    // was paused (the worker takes it and waits at its first block), right after the
    // queue lets it go on: it stays under way.
    CopyWorker *worker = window->worker();
    const QMetaObject::Connection holdAtStart = connect(worker, &CopyWorker::phaseChanged, worker,
                                                        [worker](int, CopyPhase phase) {
        if (phase == CopyPhase::Copying)
            worker->setPaused(true);
    }, Qt::DirectConnection);
    auto release = qScopeGuard([worker, holdAtStart] {
        QObject::disconnect(holdAtStart);
        worker->setPaused(false);
    });
    tap("transfersButton");
    tap("transferPauseButton");   // the queue goes on
    worker->setPaused(true);
    // The list may move rows (it keeps the running one in view): each is found by its name.
    auto held = [this] { return rowNamed(QStringLiteral("/big.bin")); };
    QTRY_LONG_VERIFY(TransferRows::text(list, held(), TransferListModel::StateRole) == TransferTexts::stateWord(S::Sending));
    auto *question = find<TouchQuestion>("cancelQuestion");
    for (bool english : {false, true}) {
        translators.apply(english ? Language::English : Language::Korean);
        QCoreApplication::processEvents();
        touchRow(held());
        tap("transferRemoveButton");
        QTRY_VERIFY(question->isVisible());
        const QString text = question->findChild<QLabel *>(QStringLiteral("touchDialogText"))->text();
        QVERIFY2(text.startsWith(QStringLiteral("big.bin\n")), qPrintable(text));
        QVERIFY2(text.endsWith(english ? QStringLiteral("\nCancel this transfer?") : QStringLiteral("\n이 전송을 취소할까요?")),
                 qPrintable(text));
        QCOMPARE(question->findChild<QPushButton *>(QStringLiteral("touchQuestionYes"))->text(),
                 english ? QStringLiteral("Cancel it") : QStringLiteral("전송 취소"));
        QCOMPARE(question->findChild<QPushButton *>(QStringLiteral("touchQuestionNo"))->text(),
                 english ? QStringLiteral("Keep going") : QStringLiteral("계속 전송"));
        language = {english ? ScreenLanguage::English : ScreenLanguage::Korean, kNames + QStringList{board->root()}};
        problems.clear();
        look(QStringLiteral("cancel question"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("touchQuestionNo")), Qt::LeftButton);
        QTRY_VERIFY(!question->isVisible());
        QCOMPARE(TransferRows::text(list, held(), TransferListModel::StateRole), TransferTexts::stateWord(S::Sending));   // nothing stopped
    }
}

QTEST_MAIN(tst_TransferLanguages)
#include "tst_transferlanguages.moc"
