// What a folder copy into a folder of the same name writes, once the operator has said
// what to do with the names that are there already: a pure function of the checked
// entries, the choice and the names taken, so that every case can be tested alone.
#pragma once

#include "transfercheck.h"

#include <QString>

#include <functional>
#include <vector>

// The operator's answer to a name that exists on the receiving side.
enum class ConflictChoice { Replace, Skip, KeepBoth, ReplaceIfNewer };

// One copy of the merge: a file, or a folder that is not there yet, copied whole.
// Paths are below the two folders, starting with "/".
struct MergeStep
{
    QString from;
    QString to;
    qint64 bytes = 0;
};

struct MergePlan
{
    std::vector<MergeStep> steps;   // in the copy engine's order
    std::vector<qint64> fileEnds;   // cumulative bytes at the end of each file copied
    qint64 bytes = 0;
    int files = 0;
};

// entries as checkTransfer lists them (each folder before its contents); taken(to): the
// name below the receiving folder is in use, for "keep both". Replace is not a merge:
// the folder is copied over as it is, so it is not planned here.
MergePlan planMerge(const std::vector<CheckedEntry> &entries, ConflictChoice choice,
                    const std::function<bool(const QString &)> &taken);
