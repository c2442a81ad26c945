// Thin wrappers over the socket calls the client needs.
#pragma once

#include "posixio.h"

#include <QByteArray>

#include <cerrno>
#include <netinet/in.h>

namespace oruftp {

using filehub::retryEintr;

// Waits until fd is ready for events (POLLIN / POLLOUT) or timeoutMs passes; retries
// interrupted waits with the time that is left. 1 ready, 0 timed out, -1 error.
int waitFd(int fd, short events, int timeoutMs);
// The same, and 2 as soon as wakeFd (when >= 0) becomes readable.
int waitFdOrWake(int fd, short events, int wakeFd, int timeoutMs);

// Writes all of data (MSG_NOSIGNAL: a closed peer is an error, not a signal).
// False when the peer is gone or the socket accepts nothing for timeoutMs.
bool sendAll(int fd, QByteArrayView data, int timeoutMs);

// Writes all of data to a file; false with errno set on failure.
bool writeAllFd(int fd, const char *data, qsizetype size);

// Connects a new non-blocking TCP socket to addr within timeoutMs and returns it in
// blocking mode, or -1 with errno set (ETIMEDOUT for the time limit).
int connectWithin(const sockaddr_in &addr, int timeoutMs);

bool sameHost(const sockaddr_in &a, const sockaddr_in &b);
bool peerAddress(int fd, sockaddr_in &out);
bool localAddress(int fd, sockaddr_in &out);

void closeFd(int &fd);

} // namespace oruftp
