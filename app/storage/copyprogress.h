// What the copy worker is doing right now, kept in atomic counters that the window
// reads whenever it repaints (a few times a second) instead of a signal per block.
#pragma once

#include <QtGlobal>

#include <atomic>

enum class CopyPhase : int {
    Idle,        // no transfer running
    Copying,     // reading the source and writing the target
    Flushing,    // waiting for the device to hold what was written
    Verifying,   // reading the copy back from the device and comparing
};

struct CopyCounters
{
    std::atomic_int transfer{-1};   // id of the running transfer, -1 when idle
    std::atomic_int phase{int(CopyPhase::Idle)};
    std::atomic<qint64> bytesDone{0};
    std::atomic<qint64> bytesTotal{0};
    std::atomic<qint64> bytesVerified{0};
    std::atomic_int filesDone{0};
    std::atomic_int filesTotal{0};

    void clear(int id)
    {
        bytesDone = 0;
        bytesTotal = 0;
        bytesVerified = 0;
        filesDone = 0;
        filesTotal = 0;
        phase = int(id < 0 ? CopyPhase::Idle : CopyPhase::Copying);
        transfer = id;
    }
};

// One reading of the counters.
struct CopyProgress
{
    int transfer = -1;
    CopyPhase phase = CopyPhase::Idle;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    qint64 bytesVerified = 0;
    int filesDone = 0;
    int filesTotal = 0;
};
