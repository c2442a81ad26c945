// oruftp: the FTP client console as a program.
//   oruftp [--port N] [--local-dir DIR] [--passive] ADDRESS USER PASSWORD
// Logs in, then reads console lines from standard input until quit or end of input.
// Exit status: 0 after a clean end, 1 when the connection fails, 2 when the login is refused.
#include "clientmanager.h"
#include "ftpclient.h"
#include "trace.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using oruftp::FtpClient;

// Wrong arguments end with status 64, besides the statuses listed above. All client settings are
// made before the connection is opened, and once it is open both outcomes pass through
// Disconnect().
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("oruftp"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("FTP client console."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Server port (default 21)."),
                                        QStringLiteral("N"), QStringLiteral("21"));
    const QCommandLineOption dirOption(QStringLiteral("local-dir"),
                                       QStringLiteral("Local directory of get and put (default %1).")
                                           .arg(QLatin1String(FtpClient::kDefaultLocalDir)),
                                       QStringLiteral("DIR"));
    const QCommandLineOption passiveOption(QStringLiteral("passive"), QStringLiteral("Start in passive mode."));
    parser.addOptions({portOption, dirOption, passiveOption});
    parser.addPositionalArgument(QStringLiteral("ADDRESS"), QStringLiteral("Server address (dotted IPv4)."));
    parser.addPositionalArgument(QStringLiteral("USER"), QStringLiteral("User name (\"ftp\" for anonymous)."));
    parser.addPositionalArgument(QStringLiteral("PASSWORD"), QStringLiteral("Password."));
    // Ends the program itself on --help or an unknown option, so the code below sees only
    // recognised options.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range is checked before the cast to quint16, which would turn 70000 into 4464. Text such
    // as "abc" clears portOk, and 0 is refused as well.
    if (args.size() != 3 || !portOk || port == 0 || port > 65535) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 64;
    }
    if (parser.isSet(dirOption))
        FtpClient::SetLocalDir(parser.value(dirOption).toLocal8Bit());
    FtpClient::SetPassive(parser.isSet(passiveOption));
    FtpClient::SetConsoleFd(0);

    const QByteArray user = args.at(1).toLocal8Bit();
    const QByteArray password = args.at(2).toLocal8Bit();
    QRecursiveMutex mutex;
    const int sock = FtpClient::Client_Start(args.at(0).toLatin1(), quint16(port));
    if (sock < 0) {
        std::fprintf(stderr, "oruftp: %s\n", oruftp::escapeServerText(FtpClient::LastError().toLocal8Bit()).constData());
        return 1;
    }
    int result = FtpClient::Ok;
    // The work is all in the condition: Run() is repeated while its result lies above SessionOver,
    // and the value that ends the loop stays in result for the login check below.
    while ((result = FtpClient::Run(sock, user, password, mutex)) > FtpClient::SessionOver) {
    }
    FtpClient::Disconnect(sock, mutex);
    // Pushes out buffered console output before anything goes to stderr, so the refusal message
    // comes last.
    std::fflush(stdout);
    if (result == FtpClient::LoginRefused) {
        std::fprintf(stderr, "oruftp: login refused: %s\n", oruftp::escapeServerText(FtpClient::LastError().toLocal8Bit()).constData());
        return 2;
    }
    return 0;
}
