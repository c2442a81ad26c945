// Small fixtures for the window tests: a plug-in directory made of the test-only
// plug-ins, a record of the window's log lines, and a readable form of a column.
#pragma once

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// File names of the four plug-ins, in loading order.
inline const QStringList kPluginFiles = {
    QStringLiteral("libWlanSetupPlugin.so"), QStringLiteral("libFtpBridgePlugin.so"),
    QStringLiteral("libFtpServerSetupPlugin.so"), QStringLiteral("libBluetoothSetupPlugin.so")};

// A temporary directory filled with copies of the test-only plug-ins.
class PluginDir
{
public:
    PluginDir() { QVERIFY(m_dir.isValid()); }

    QString path() const { return m_dir.path(); }

    // Copies the built test plug-in builtName into the directory as asName.
    bool add(const QString &builtName, const QString &asName = QString()) const
    {
        const QString from = QDir(QStringLiteral(TEST_PLUGIN_LIB_DIR)).filePath(builtName);
        const QString to = QDir(path()).filePath(asName.isEmpty() ? builtName : asName);
        return QFile::copy(from, to);
    }
    bool addAllBut(const QString &missing = QString()) const
    {
        for (const QString &file : kPluginFiles)
            if (file != missing && !add(file))
                return false;
        return true;
    }
    bool write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(QDir(path()).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private:
    QTemporaryDir m_dir;
};

// Collects the debug lines that start with prefix while it exists.
class LogLines
{
public:
    explicit LogLines(const QString &prefix)
    {
        s_prefix = prefix;
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines() { qInstallMessageHandler(s_previous); }
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (text.startsWith(s_prefix))
            s_lines << text;
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QString s_prefix;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// The items of a settings column as text: label and button texts, "stretch" for a
// spacer, e.g. "장치 설정|USB Setting|stretch".
inline QString describeColumn(QBoxLayout *column)
{
    QStringList items;
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem *item = column->itemAt(i);
        if (item->spacerItem())
            items << QStringLiteral("stretch");
        else if (auto *label = qobject_cast<QLabel *>(item->widget()))
            items << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(item->widget()))
            items << button->text();
        else
            items << QStringLiteral("?");
    }
    return items.join(u'|');
}
