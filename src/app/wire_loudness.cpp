// The loudness of the bell files: measured in the background as files are first seen, evened
// out at the player when the operator asks for it.
#include "app/application.h"

#include "core/settings.h"
#include "core/store.h"
#include "engine/bellengine.h"
#include "playback/loudnessbook.h"
#include "playback/loudnessmeter.h"
#include "playback/mediaplayer.h"

#include <algorithm>

namespace vododa {

namespace {

// Seconds before a bell in which nothing is measured.
constexpr int QuietBeforeBell = 30;

} // namespace

void Application::wireLoudness()
{
    if (!player_)
        return; // nothing plays: nothing to even out
    if (!LoudnessMeter::unavailableReason().isEmpty())
        return; // nothing can be measured here: every bell at its own volume
    loudness_ =
        std::make_unique<LoudnessBook>(store_->isUsable() ? settings_->storePath() : QString());
    LoudnessBook *book = loudness_.get();
    book->setEvening(settings_->readEvenLoudness(), settings_->readLoudnessTarget());
    player_->setLevelling([book](const QString &source) { return book->levelFor(source); });
    // Nothing is measured while a bell sounds, is on its way (the lead time) or is less than
    // QuietBeforeBell seconds ahead.
    book->setQuietWhen([engine = engine_.get(), player = player_] {
        if (player->playState() == MediaPlayer::Playing || engine->requestPending())
            return true;
        const std::optional<int> ahead = engine->secondsToNextBell();
        return ahead && *ahead <= std::max(QuietBeforeBell, engine->hangfire() + 5);
    });
    connect(book, &LoudnessBook::loaded, this, &Application::measureKnownBells);
    // A new day: files changed or added meanwhile are measured.
    connect(engine_.get(), &BellEngine::dateChanged, this, &Application::measureKnownBells);
    book->start();
}

void Application::measureKnownBells()
{
    LoudnessBook *book = loudness_.get();
    if (!book)
        return;
    AppSettings &s = *settings_;
    book->setEvening(s.readEvenLoudness(), s.readLoudnessTarget());
    QStringList files;
    for (const QuickBell &q : s.quickbells)
        files << LoudnessBook::fileOf(q.target, s);
    {
        // Never waits for the store: a store held by another program is read next time.
        StoreWait noWait(*store_, 0);
        for (const QString &plan : store_->plans())
            for (const BellRow &row : store_->planPoints(plan))
                files << LoudnessBook::fileOf(row.playname, s);
    }
    files.removeAll(QString());
    files.removeDuplicates();
    book->measureLater(files);
}

} // namespace vododa
