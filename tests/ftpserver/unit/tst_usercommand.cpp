// The command words and the reply table.
#include "usercommand.h"

#include <QSet>
#include <QTest>

#include <cctype>

using namespace oruftpd;

class tst_UserCommand : public QObject {
    Q_OBJECT
private slots:
    void everyReplyIsWellFormed();
    void format_data();
    void format();
    void wordsRoundTrip();
};

// Walks the whole table: each entry stands at its own enum value and is one complete
// reply line ("ddd text\r\n"), except the page a web browser gets.
void tst_UserCommand::everyReplyIsWellFormed()
{
    const ReplyText *table = UserCommand::replies();
    QSet<QByteArray> seen;
    for (size_t i = 0; i < UserCommand::replyCount; ++i) {
        const ReplyText &entry = table[i];
        const QByteArray text(entry.text.data(), qsizetype(entry.text.size()));
        QCOMPARE(size_t(entry.id), i);
        QCOMPARE(UserCommand::reply(entry.id), entry.text);
        QVERIFY2(text.endsWith("\r\n"), text.constData());
        if (entry.id == Reply::ByeLine) {   // one line of the bye file, before "221 Bye."
            QVERIFY(text.startsWith("221- "));
            continue;
        }
        if (entry.id == Reply::StatusOpening) {   // the listing lines and StatusEnd follow
            QVERIFY(text.startsWith("213-"));
            QVERIFY(UserCommand::reply(Reply::StatusEnd).starts_with("213 "));
            continue;
        }
        // A multi-line reply starts "ddd-" and ends with its code and a blank.
        if (text.size() > 3 && text[3] == '-')
            QVERIFY2(QByteArray::fromStdString(UserCommand::format(entry.id)).contains("\r\n" + text.left(3) + " "),
                     text.constData());
        else
            QCOMPARE(text.count('\n'), 1);
        if (entry.id == Reply::HttpDenied) {
            QVERIFY(text.startsWith("<HTML>"));
            continue;
        }
        QVERIFY2(text.size() > 5 && std::isdigit(uchar(text[0])) && std::isdigit(uchar(text[1]))
                     && std::isdigit(uchar(text[2])) && (text[3] == ' ' || text[3] == '-'),
                 text.constData());
        if (entry.id != Reply::Banned2)
            QVERIFY2(!seen.contains(text), text.constData());
        seen.insert(text);
    }
    // Past the end nothing is sent at all, never a neighbour's text.
    QVERIFY(UserCommand::reply(Reply::Count).empty());
    QVERIFY(UserCommand::format(Reply::Count).empty());
}

void tst_UserCommand::format_data()
{
    QTest::addColumn<int>("reply");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("no fields") << int(Reply::Bye) << QStringList{} << QByteArray("221 Bye.\r\n");
    QTest::newRow("one field") << int(Reply::TypeSet) << QStringList{"I"} << QByteArray("200 Type set to I.\r\n");
    QTest::newRow("two fields") << int(Reply::RetrOpening) << QStringList{"a b.txt", "12"}
                                << QByteArray("150 Opening BINARY mode data connection for 'a b.txt' (12 bytes).\r\n");
    QTest::newRow("percent in a value stays") << int(Reply::NoSuchDir) << QStringList{"%s%d"}
                                              << QByteArray("550 %s%d: No such directory.\r\n");
    QTest::newRow("missing field empty") << int(Reply::FileStatus) << QStringList{} << QByteArray("213 \r\n");
}

void tst_UserCommand::format()
{
    QFETCH(int, reply);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, text);
    std::vector<std::string> values;
    for (const QString &a : args)
        values.push_back(a.toStdString());
    std::string got;
    switch (values.size()) {
    case 0: got = UserCommand::format(Reply(reply)); break;
    case 1: got = UserCommand::format(Reply(reply), {values[0]}); break;
    default: got = UserCommand::format(Reply(reply), {values[0], values[1]}); break;
    }
    QCOMPARE(QByteArray::fromStdString(got), text);
}

void tst_UserCommand::wordsRoundTrip()
{
    for (int i = 0; i < int(Cmd::Unknown); ++i) {
        const std::string_view word = UserCommand::word(Cmd(i));
        QVERIFY(!word.empty());
        QCOMPARE(int(UserCommand::lookup(word)), i);
    }
    QCOMPARE(UserCommand::lookup("FEATX"), Cmd::Unknown);
    QCOMPARE(UserCommand::lookup("list"), Cmd::Unknown);   // the caller converts to upper case
}

QTEST_APPLESS_MAIN(tst_UserCommand)
#include "tst_usercommand.moc"
