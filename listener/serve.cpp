#include "listener/serve.h"

#include <poll.h>

#include <optional>
#include <string>

#include "listener/arrivals.h"
#include "listener/collect.h"
#include "listener/handle.h"
#include "listener/inbox_watch.h"
#include "listener/log.h"
#include "listener/process.h"

namespace zr::listener {
namespace {

// Wakes the loop now and then to reap ended hand-off children and to look again for an inbox
// that could not be watched yet.
constexpr int kWakeIntervalMs = 1000;
constexpr int kShortageWakeMs = 100;

// The user's inbox, as far as it can be watched; says once why it cannot.
class Inbox {
  public:
    explicit Inbox(const Settings& settings) : settings_(settings) {
        auto watch = InboxWatch::open(settings.inboxRoot, settings.uid);
        if (watch)
            watch_.emplace(std::move(*watch));
        else
            log(settings, "받은 문서함을 지켜볼 수 없습니다: " + watch.error());
    }

    int fd() const { return watch_ ? watch_->fd() : -1; }

    // Adds missing watches; collects when the folder is new or has changed.
    void look(bool changed, const Beside& beside) {
        if (!watch_) return;
        auto fresh = watch_->refresh();
        if (!fresh) {
            // Said once per cause: the root not there yet is the usual state before the
            // first print, the folder not there yet too.
            if (fresh.error() != lastProblem_ && fresh.errorCode() != ENOENT)
                log(settings_, "받은 문서함을 지켜볼 수 없습니다: " + fresh.error());
            lastProblem_ = fresh.error();
            return;
        }
        lastProblem_.clear();
        if ((*fresh || changed) && watch_->folder() >= 0)
            collectInbox(settings_, watch_->folder(), state_, beside);
    }

    // Takes the waiting changes and collects.
    void changed(const Beside& beside) {
        if (watch_) look(watch_->read(), beside);
    }

  private:
    const Settings& settings_;
    std::optional<InboxWatch> watch_;
    CollectState state_;
    std::string lastProblem_;
};

}  // namespace

void serve(const Settings& settings, const Listening& listening, StopSignals* stop) {
    RefusalLog refusals;
    Arrivals arrivals(settings, listening.socket.get(), refusals);
    const Beside beside = arrivals.beside();
    Inbox inbox(settings);
    // Jobs printed while the listener was away wait in the inbox.
    inbox.look(true, beside);
    for (;;) {
        reapFinished();
        int wait = arrivals.empty() ? kWakeIntervalMs : 0;
        // A shortage of descriptors or held places clears by itself; no socket at all does not.
        if (arrivals.empty() && arrivals.watchFd() < 0 && listening.socket) wait = kShortageWakeMs;
        pollfd p[3] = {{arrivals.watchFd(), POLLIN, 0},
                       {stop ? stop->fd() : -1, POLLIN, 0},
                       {inbox.fd(), POLLIN, 0}};
        int ready = poll(p, 3, wait);
        if (ready > 0 && p[1].revents != 0) {
            if (int signal = stop->take(); signal != 0) {
                // A held sender that has sent its whole job may not be there to send it again
                // (one that closed at once); the others still hold theirs and are reset.
                arrivals.keepOnlyFinished();
                while (auto connection = arrivals.next())
                    handle(settings, refusals, std::move(*connection), listening.port);
                log(settings, "종료 신호(" + std::to_string(signal) + ") — 수신을 멈추고 끝냅니다");
                return;
            }
        }
        if (ready > 0 && p[0].revents != 0) arrivals.take();
        if (ready > 0 && p[2].revents != 0)
            inbox.changed(beside);
        else if (ready == 0 && arrivals.empty())
            inbox.look(false, beside);
        if (auto connection = arrivals.next())
            handle(settings, refusals, std::move(*connection), listening.port, beside);
    }
}

}  // namespace zr::listener
