// ftpxfer: one transfer through oruftp::Transfer, the path the plug-in's transfers take.
//   ftpxfer download|upload ADDRESS PORT USER PASSWORD REMOTE LOCAL [folder]
// Download: REMOTE file or folder into the local folder LOCAL. Upload: the local file or
// folder LOCAL into the remote folder REMOTE. Prints the seconds taken and the bytes moved;
// exit status 1 with the reason when the transfer fails.
#include "ftptransfer.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc < 8) {
        std::fprintf(stderr, "usage: ftpxfer download|upload ADDRESS PORT USER PASSWORD REMOTE LOCAL [folder]\n");
        return 64;
    }
    oruftp::TransferLogin login{argv[2], quint16(std::atoi(argv[3])), argv[4], argv[5]};
    oruftp::TransferJob job;
    job.direction = std::strcmp(argv[1], "upload") == 0 ? oruftp::TransferJob::Direction::Upload
                                                        : oruftp::TransferJob::Direction::Download;
    job.remotePath = argv[6];
    job.localPath = argv[7];
    job.isFolder = argc > 8 && std::strcmp(argv[8], "folder") == 0;
    oruftp::Transfer transfer(login, job);
    QElapsedTimer clock;
    clock.start();
    const bool ok = transfer.run();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!ok) {
        std::fprintf(stderr, "ftpxfer: %s\n", transfer.error().toLocal8Bit().constData());
        return 1;
    }
    std::printf("%.3f %lld\n", seconds, static_cast<long long>(transfer.bytesDone()));
    return 0;
}
