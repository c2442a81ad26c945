// Runs blocking work (board tools, df) on the global thread pool and hands the
// result to a callback on the thread of a context object, normally the GUI thread.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace background {

// A child of the context: when the context goes, work not yet started is dropped and
// work under way is waited for. Work left running would otherwise outlive the window
// and run its tools while the application object is torn down, which crashes.
template <typename Result>
class Watcher : public QFutureWatcher<Result>
{
public:
    using QFutureWatcher<Result>::QFutureWatcher;
    ~Watcher() override
    {
        QFuture<Result> work = this->future();
        work.cancel();
        work.waitForFinished();
    }
};

} // namespace background

// The callback is dropped when the context is destroyed before the work ends; the
// context's destruction waits for work already running (its tools have time limits).
template <typename Work, typename Done>
void runInBackground(QObject *context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    auto *watcher = new background::Watcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         done(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}
