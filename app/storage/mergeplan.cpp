/*
 * Walks the checked entries once and turns each file to be written, or each folder not there yet,
 * into one step; a folder already there gives no step, so its files are decided one by one.
 */
#include "mergeplan.h"

MergePlan planMerge(const std::vector<CheckedEntry> &entries, ConflictChoice choice,
                    const std::function<bool(const QString &)> &taken)
{
    MergePlan plan;
    QString newFolder;   // a folder that is copied whole: its entries go with it
    auto countFile = [&](qint64 size) {
        plan.bytes += size;
        plan.fileEnds.push_back(plan.bytes);
        ++plan.files;
    };
    for (const CheckedEntry &entry : entries) {
        // The added slash keeps "/ab" out of a new folder "/a". No step is pushed while inside it,
        // so steps.back() is still that folder's.
        if (!newFolder.isEmpty() && entry.relative.startsWith(newFolder + u'/')) {
            if (!entry.folder) {
                plan.steps.back().bytes += entry.size;
                countFile(entry.size);
            }
            continue;
        }
        newFolder.clear();
        if (entry.folder) {
            if (!entry.targetExists) {
                plan.steps.push_back({entry.relative, entry.relative, 0});
                newFolder = entry.relative;
            }
            continue;
        }
        QString into = entry.relative;
        if (entry.targetExists) {
            if (choice == ConflictChoice::Skip)
                continue;
            // Equal times count as not newer: the file is skipped.
            if (choice == ConflictChoice::ReplaceIfNewer && entry.mtime <= entry.targetMtime)
                continue;
            if (choice == ConflictChoice::KeepBoth)
                into = keepBothName(entry.relative, taken);
        }
        plan.steps.push_back({entry.relative, into, entry.size});
        countFile(entry.size);
    }
    return plan;
}
