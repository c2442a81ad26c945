/*
 * Passes the parent on to QThread; constructing the object starts nothing.
 */
#include "thread.h"

Thread::Thread(QObject *parent)
    : QThread(parent)
{
}
