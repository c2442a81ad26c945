// One FTP client session: the control connection and everything that belongs to it
// (pending reply bytes, login step, data-connection mode, local folder, time limits, last
// error, trace stream, console, stop request) under the session's own mutex. Several
// sessions run side by side in one process; FtpClient is a wrapper over a default one.
#pragma once

#include "receiver.h"

#include <QByteArray>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <cstdio>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;

namespace oruftp {

class Console;
class TlsContext;
class TlsLink;
class WakePipe;

// Time limits of the client, in milliseconds. Defaults are what the appliance uses;
// tests shorten them.
struct Timeouts {
    int connectMs = 10000;  // TCP connect of the control and passive data connection
    int replyMs = 30000;    // one reply on the control connection
    int acceptMs = 30000;   // the server's connection to an active data port
    int getIdleMs = 20000;  // silence on a download's data connection
    int putIdleMs = 60000;  // a data connection that accepts no data during an upload
    int listIdleMs = 60000; // silence on a listing's data connection
    int consoleMs = 60000;  // one console wait of FtpClient::Run
};

// What the server's FEAT reply offered.
struct Features {
    bool asked = false;   // FEAT was answered with 211
    bool utf8 = false;
    bool mlsd = false;
    bool epsv = false;
    bool size = false;
    bool restStream = false;
    // HASH with SHA-256 among its algorithms; selected: SHA-256 is the current one.
    bool hashSha256 = false;
    bool hashSha256Selected = false;
    bool authTls = false;  // "AUTH TLS" (explicit TLS, RFC 4217)
};

// Parses a 211 FEAT reply's text (all its lines).
Features parseFeatures(QByteArrayView text);

class Session {
public:
    static constexpr quint16 kDefaultPort = 21;
    static constexpr const char *kDefaultLocalDir = "/tmp/oruftp/";

    Session();
    ~Session();  // closes the control connection without QUIT if still open
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Connects (dotted IPv4), reads the greeting and asks FEAT. When the server offers
    // AUTH TLS, the control connection turns to TLS and the server certificate's
    // fingerprint is checked against the remembered one (trust on first use): a changed
    // one fails the connection before anything else is sent. Returns the control socket,
    // or -1 with lastError() saying why. Resets the login step and forgets an earlier stop.
    int open(const QByteArray &address, quint16 port = kDefaultPort);
    // Both login steps, then OPTS UTF8 ON (when offered), PBSZ 0 and PROT P (with TLS)
    // and TYPE I.
    // Results as FtpClient::Result.
    int login(const QByteArray &user, const QByteArray &password);
    // One step of the console session (FtpClient::Run). outer, when given, is held with
    // the session's mutex while a console line is carried out (never during the wait).
    int step(const QByteArray &user, const QByteArray &password, QRecursiveMutex *outer = nullptr);
    // QUIT (when the connection still stands), its reply, close. Safe to repeat.
    void close();
    // The socket is closed without a word (a transfer that gives the connection up).
    void drop();

    void requestStop();  // any thread: the console wait (or the next step) ends the session
    bool stopRequested() const { return m_stop; }
    void clearStop();

    // Settings; any thread.
    void setPassive(bool on) { m_passive = on; }
    bool passive() const { return m_passive; }
    void setLocalDir(const QByteArray &dir);
    QByteArray localDir() const;
    void setConsoleFd(int fd);  // -1: no console (Run only waits for a stop)
    void setOutput(FILE *out) { m_out = out; }
    FILE *output() const;
    void setTimeouts(const Timeouts &t);
    Timeouts timeouts() const;
    QString lastError() const;
    void setLastError(const QString &text);
    // File of the remembered server certificates (KnownServers::defaultFile() when unset).
    void setKnownServersFile(const QString &fileName);
    QString knownServersFile() const;

    // TLS state of the connection opened last.
    bool tlsActive() const { return m_tlsActive; }
    bool protectData() const;  // data connections through TLS
    QByteArray certificateFingerprint() const;          // SHA-256, "AB:CD:..."
    // The last open() failed because the server showed another certificate than the
    // remembered one.
    bool certificateChanged() const { return m_certificateChanged; }
    // The last open() failed because a server whose certificate was remembered offered
    // no TLS this time.
    bool tlsWithdrawn() const { return m_tlsWithdrawn; }
    // Set when this connection stored a server certificate seen for the first time: the
    // words to show the operator. Empty otherwise.
    QString tlsNotice() const;
    // For the data connections; callers hold mutex().
    TlsLink *controlTls() const { return m_tls.get(); }
    SSL_CTX *tlsContext() const;

    // Held for every whole exchange on the control connection.
    QRecursiveMutex &mutex() { return m_mutex; }
    int socket() const { return m_sock; }
    bool owns(int sock) const;
    // False once the connection was lost, timed out or fell out of step.
    bool alive() const { return m_sock >= 0 && !m_broken; }
    void markBroken() { m_broken = true; }

    Features features() const;
    // Asks FEAT, switches to UTF-8 names where offered and to binary (done by login()).
    void negotiate();
    // EPSV was refused once: passive connections use PASV from then on.
    bool epsvRefused() const { return m_epsvRefused; }
    void setEpsvRefused() { m_epsvRefused = true; }

    // Control connection; callers hold mutex().
    bool command(QByteArrayView line);                 // line + CR LF
    Reply reply(const char *prefix = "[--]");          // one whole reply, printed once
    Reply read();                                      // one whole reply, not printed

    // Login step: 0 user name not yet sent, 1 password not yet sent, 2 logged in.
    int loginStep() const { return m_loginStep; }
    void setLoginStep(int step) { m_loginStep = step; }
    bool anonymous() const { return m_anonymous; }
    void setAnonymous(bool on) { m_anonymous = on; }

    // The console that step() reads; only the session's own thread uses it.
    Console &console();

    // The printed trace. Server text goes through printServerText (control characters
    // escaped); the engine's own texts through print.
    void print(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void printServerText(QByteArrayView bytes);
    void flush();

private:
    bool startTls(const QByteArray &address, quint16 port);
    // False (with the reason) when hostPort has a remembered certificate: it used TLS.
    bool clearAllowed(const QByteArray &hostPort);
    void askFeatures();

    QRecursiveMutex m_mutex;
    std::unique_ptr<TlsContext> m_tlsContext;  // made on first use
    std::unique_ptr<TlsLink> m_tls;            // under m_mutex
    std::atomic<bool> m_tlsActive{false};
    std::atomic<bool> m_protectData{false};
    std::atomic<bool> m_certificateChanged{false};
    std::atomic<bool> m_tlsWithdrawn{false};
    std::atomic<int> m_sock{-1};
    std::atomic<bool> m_broken{false};
    QByteArray m_pending;  // bytes read beyond the last reply; under m_mutex

    std::atomic<int> m_loginStep{0};
    std::atomic<bool> m_anonymous{false};
    std::atomic<bool> m_passive{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_epsvRefused{false};
    std::atomic<FILE *> m_out{nullptr};

    mutable QMutex m_settingsMutex;  // guards the fields below
    QByteArray m_localDir = kDefaultLocalDir;
    Timeouts m_timeouts;
    QString m_lastError;
    Features m_features;
    QString m_knownServersFile;
    QByteArray m_fingerprint;
    QString m_tlsNotice;

    std::atomic<int> m_consoleFd{0};
    std::atomic<int> m_consoleGeneration{0};
    int m_consoleBuilt = -1;  // generation m_console was made for
    std::unique_ptr<Console> m_console;
    std::unique_ptr<WakePipe> m_wake;
};

} // namespace oruftp
