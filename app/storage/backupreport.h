// What one backup run did, and its words: the report file beside the mirror and the
// same text on screen. Every word of a backup is here, so the screen can show them
// (and translate them) from one place.
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QString>

namespace BackupTexts {
// The one word for the whole run.
inline const QString kCompleted = QStringLiteral("완료");
inline const QString kCompletedWithErrors = QStringLiteral("완료 (오류 있음)");
inline const QString kCancelled = QStringLiteral("중단됨");
inline const QString kRefused = QStringLiteral("시작할 수 없음");
inline const QString kFailed = QStringLiteral("실패");

// Phases of a run as the row shows them, translated when shown (backupPhaseText).
inline constexpr const char *kPhaseContext = "BackupJob";
inline constexpr const char *kScanning = QT_TRANSLATE_NOOP("BackupJob", "원본의 파일을 세는 중");
inline constexpr const char *kChecking = QT_TRANSLATE_NOOP("BackupJob", "대상의 빈 공간을 확인하는 중");
inline constexpr const char *kCopying = QT_TRANSLATE_NOOP("BackupJob", "복사하는 중");
inline constexpr const char *kFinishing = QT_TRANSLATE_NOOP("BackupJob", "보고서와 매니페스트를 쓰는 중");

inline const QString kRemovedKept = QStringLiteral("removed on the source, kept");
inline const QString kNotInManifest = QStringLiteral("복사함, 이름에 줄바꿈이 있어 매니페스트에 없음");

// Reasons a run does not start or stops as a whole, and why a file was not copied:
// kept in the report and the row, translated where the row shows them.
QString notEnoughSpace(qint64 needed, qint64 free);
inline const QString kTargetIsSource =
        QString::fromUtf8(QT_TRANSLATE_NOOP("TransferReasons", "대상이 원본 USB 장치에 있습니다"));
inline const QString kSourceUnreadable = QString::fromUtf8(QT_TRANSLATE_NOOP("TransferReasons", "원본을 읽을 수 없습니다"));
inline const QString kTargetUnwritable = QString::fromUtf8(QT_TRANSLATE_NOOP("TransferReasons", "대상에 쓸 수 없습니다"));
inline const QString kTargetIsLink = QString::fromUtf8(QT_TRANSLATE_NOOP("TransferReasons", "대상이 링크입니다"));
inline const QString kCannotCreateFolder = QString::fromUtf8(QT_TRANSLATE_NOOP("TransferReasons", "폴더를 만들 수 없습니다"));
inline const QString kWriteError = QString::fromUtf8(QT_TRANSLATE_NOOP("TransferReasons", "쓰기 오류"));
inline const QString kCannotOpenTarget = QString::fromUtf8(QT_TRANSLATE_NOOP("TransferReasons", "대상을 열 수 없습니다"));
inline const QString kCopyFailed = QString::fromUtf8(QT_TRANSLATE_NOOP("TransferReasons", "복사 실패"));
}

// Sizes as the report shows them: "1.5 MB (1572864 bytes)".
QString backupSize(qint64 bytes);

struct BackupReport
{
    enum class Outcome { Completed, CompletedWithErrors, Cancelled, Refused, Failed };
    struct FileProblem
    {
        QString path;     // relative to the mirror
        QString reason;
    };

    Outcome outcome = Outcome::Failed;
    QString reason;          // Refused or Failed: why, in words
    QString source;          // e.g. "SanDisk Ultra (DATA) 1234-ABCD  /media/DATA"
    QString target;          // the mirror folder
    QDateTime start;
    QDateTime end;
    int filesTotal = 0;
    qint64 bytesTotal = 0;
    int filesCopied = 0;
    qint64 bytesCopied = 0;
    int filesSkipped = 0;    // unchanged since the last run
    qint64 bytesSkipped = 0;
    QList<FileProblem> failed;
    QList<QString> removedOnSource;
    QList<QString> notInManifest;

    // The one word for the whole run; a run with a failed file never reads as done.
    QString word() const;
    // The whole report as it is written to the .txt file and shown on screen.
    QString text() const;
};
