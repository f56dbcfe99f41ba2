#include "worker.h"

#include "controls/status.h"
#include "destination.h"
#include "files.h"
#include "naming.h"
#include "preparers.h"
#include "sources/imagetypes.h"

#include <deque>
#include <exception>
#include <future>
#include <set>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace convert {

namespace {

using controls::Control;
using sources::EngineOperation;

// Added to the status when the disk reported an error while the run's outputs were written
// back.
const std::string notDurable = "写入磁盘时出错,结果文件可能未保存到磁盘。";

// An entry's source and the output it gets by the destination settings read at one moment.
struct EntryPaths {
    std::string source, output;
};

// What the list is still to be told of the entry finished last. It goes with the next turn's
// request, which carries it out before anything else, so that a turn costs one round trip to
// the UI thread whatever its entry's outcome; after the last entry it goes on its own.
struct ListChange {
    enum class Kind { none, mark, remove } kind = Kind::none;
    int position = 0;
    std::string reason;
};

// What one request at an entry's turn reads: that entry's paths by the settings now, and those
// of the entries after it that are taken in hand with it.
struct TurnReading {
    EntryPaths current;
    std::vector<EntryPaths> next;
};

// How many entries are in hand at once: the one being finished and, behind it, four for each
// preparing thread. Only the ones being prepared hold a picture in memory; the others wait as
// encoded temporary files, so that a preparing thread that finishes an entry finds the next
// one waiting although the worker has not yet finished the entries before it (a slow entry,
// a moment without a core for the worker or the UI thread).
constexpr int kPreparingThreads = 2;
constexpr int kInHand = 1 + 4 * kPreparingThreads;

// The work done for an entry ahead of its turn, and what its source and the output's folder
// were before the source was read. Whether either changed since is asked once, at the entry's
// turn: a change while the work was done shows then too.
struct PreparedWork {
    std::unique_ptr<platform::PreparedConversion> conversion;
    FileState source, folder;
};

// An entry named ahead of its turn and, unless it must wait for an entry before it, handed to
// the preparing threads.
struct EntryInHand {
    EntryPaths paths;
    std::future<PreparedWork> prepared; // not valid: converted only when its turn comes
};

class Worker {
public:
    Worker(ConversionRun& run, controls::Window& window, platform::ImageEngine& engine)
        : run_(run), window_(window), engine_(engine) {}

    void run() {
        start();
        for (run_.fileNumber = 1; run_.fileNumber <= run_.fileCount; ++run_.fileNumber) {
            if (run_.stopRequested || !convertEntry()) {
                discardWorkAhead();
                stoppedEnding();
                // The preparations still under way see the stop and end on their own threads,
                // leaving nothing behind.
                run_.workerFinished = true;
                return;
            }
        }
        normalEnding();
    }

private:
    // One request: the controls the run takes are disabled (in their order), the target type,
    // the entry count and delete-sources are read, and the marks of an earlier run go.
    void start() {
        window_.call([this] {
            for (Control control : runLockedControls)
                window_.setEnabled(control, false);
            run_.targetType = &sources::targetType(window_);
            run_.fileCount = window_.count(Control::列表框1);
            // Disabled for the whole run, so what it says now holds to the end.
            deleteSources_ = window_.isTicked(Control::选择框1);
            // Failures of an earlier run are tried again and no longer shown as failed.
            window_.clearMarks(Control::列表框1);
            window_.setFrequentChanges(Control::列表框1, true);
        });
    }

    // The destination settings as read at one moment.
    struct Destination {
        bool specified = false;
        std::string folder;
    };

    // UI thread: the destination settings now.
    Destination destination() const {
        Destination now;
        now.specified = window_.isTicked(Control::单选框11);
        if (now.specified)
            now.folder = destinationFolder(window_);
        return now;
    }

    // UI thread: the entry at `position` and its output by the destination settings `now`.
    EntryPaths pathsOf(int position, const Destination& now) const {
        EntryPaths paths;
        paths.source = window_.entry(Control::列表框1, position);
        paths.output =
            outputPath(paths.source, now.specified, now.folder, run_.targetType->outputExtension);
        return paths;
    }

    // False when the run was stopped inside this entry: it is left as it was, neither converted
    // nor failed, and nothing was written for it.
    bool convertEntry() {
        // With delete-sources on, converted entries have been removed and the ones kept (failed
        // or converted in part) stay at the front: the next entry follows them.
        const int position = deleteSources_ ? failed_ + partial_ : run_.fileNumber - 1;
        const TurnReading reading = readTurn(position);
        removeLeftovers(reading.current.output);
        for (const EntryPaths& next : reading.next) {
            removeLeftovers(next.output);
            takeInHand(next);
        }

        EntryInHand entry = std::move(inHand_.front());
        inHand_.pop_front();
        FileState read; // the source before it was read for this output
        platform::EngineResult result = convert(entry, reading.current, read);
        if (result.stopped)
            return false;
        const bool made = result.ok;
        bool durable = false; // flushed on its own
        if (made)
            foreseeOutput(entry, reading.current.output);
        // An output that lacks pages of its source does not take its place: the source stays.
        if (made && result.onlyFirstPage && deleteSources_)
            result.reason += "，源文件未删除";
        else if (made && deleteSources_)
            result = deleteSource(reading.current, read, durable);
        // The outputs that no deletion made durable one by one reach the disk together.
        if (made && !durable)
            written_.note(reading.current.output);
        report(position, result);
        return true;
    }

    // One request: this entry is named by the settings now and selected; the entries after it
    // that are not in hand yet are named to be prepared.
    TurnReading readTurn(int position) {
        const int inHand = int(inHand_.size());
        const int wanted = std::min(kInHand, run_.fileCount - run_.fileNumber + 1) - inHand;
        return window_.call([&] {
            tellList();
            TurnReading reading;
            // Read once for the whole request: nothing changes them between its steps.
            const Destination now = destination();
            reading.current = pathsOf(position, now);
            window_.select(Control::列表框1, position);
            if (run_.launcher)
                run_.launcher->showProgress(run_.fileNumber - 1, run_.fileCount);
            for (int i = 0; i < wanted; ++i)
                reading.next.push_back(pathsOf(position + inHand + i, now));
            return reading;
        });
    }

    // Takes `paths` in hand: handed to the preparing threads, unless its source is the output,
    // or a source to be deleted, of an entry in hand before it; then it waits for its turn.
    void takeInHand(const EntryPaths& paths) {
        EntryInHand entry{paths, {}};
        for (const EntryInHand& earlier : inHand_)
            if (namesSameFile(paths.source, earlier.paths.output) ||
                (deleteSources_ && namesSameFile(paths.source, earlier.paths.source))) {
                inHand_.push_back(std::move(entry));
                return;
            }
        const EngineOperation operation = run_.targetType->engineOperation;
        platform::ImageEngine& engine = engine_;
        const std::atomic<bool>& stopped = run_.stopRequested;
        entry.prepared = preparers_.submit<PreparedWork>(
            [&engine, &stopped, &folders = folders_, operation, paths] {
                // Once Stop is pressed, a thread that comes free begins nothing more: an entry in
                // hand that was not prepared is converted at its turn.
                if (stopped)
                    return PreparedWork{};
                const std::string folder = folderOf(paths.output);
                PreparedWork work;
                work.source = fileState(paths.source);
                work.folder = folders.state(folder);
                work.conversion = engine.prepare(operation, paths.source, paths.output, &stopped);
                return work;
            });
        inHand_.push_back(std::move(entry));
    }

    // The first time the run meets the folder of `output`: what a killed run left there goes
    // before anything is written into it.
    void removeLeftovers(const std::string& output) {
        const std::string folder = folderOf(output);
        if (cleaned_.insert(folder).second)
            engine_.removeLeftovers(folder);
    }

    // The entry's conversion under the name read at its turn: its prepared output committed
    // while the source is still the file that was read, unchanged, and the output's folder the
    // one it was prepared in; otherwise the file is converted now, as it is now. `read` gets
    // the source's state before it was read.
    platform::EngineResult convert(EntryInHand& entry, const EntryPaths& now, FileState& read) {
        PreparedWork prepared;
        if (entry.prepared.valid() && entry.paths.source == now.source) {
            try {
                prepared = entry.prepared.get();
            } catch (const std::exception&) {
                // Not prepared (no memory for it, for instance): converted here instead.
            }
        }
        if (prepared.conversion && fileState(now.source) == prepared.source &&
            folders_.state(folderOf(now.output)).sameFile(prepared.folder)) {
            read = prepared.source;
            return prepared.conversion->commit(now.output);
        }
        prepared.conversion.reset(); // its temporary file and memory go first
        if (run_.stopRequested)
            return stoppedResult();
        read = fileState(now.source);
        // Through the same steps as a preparation, so that a stop is seen inside the picture.
        return engine_
            .prepare(run_.targetType->engineOperation, now.source, now.output, &run_.stopRequested)
            ->commit(now.output);
    }

    static platform::EngineResult stoppedResult() {
        platform::EngineResult stopped;
        stopped.stopped = true;
        return stopped;
    }

    // An output is written: an entry in hand that reads this file, named elsewhere than
    // foreseen, was read too early and is converted again at its turn.
    void foreseeOutput(const EntryInHand& entry, const std::string& output) {
        if (output != entry.paths.output)
            for (EntryInHand& later : inHand_)
                if (namesSameFile(later.paths.source, output))
                    later.prepared = {};
    }

    // The source of a converted entry goes, unless the output is the source itself, only once
    // its output is safely on the disk (`durable` tells), and only while it is still the file
    // the output was made from (`read`).
    platform::EngineResult deleteSource(const EntryPaths& paths, const FileState& read,
                                        bool& durable) {
        if (sameFile(paths.source, paths.output))
            return {true, {}};
        // The output stands in for the source: it takes the source's file times, which reach
        // the disk with it. Times that cannot be set are no reason to keep the source.
        if (fileState(paths.source) == read)
            copyFileTimes(paths.source, paths.output);
        durable = makeDurable(paths.output);
        if (!durable)
            return {false, "无法确认结果文件已写入磁盘,源文件未删除"};
        if (!(fileState(paths.source) == read))
            return {false, "源文件在转换时被其他程序修改,源文件未删除"};
        deleteFile(paths.source); // a source that cannot be deleted simply stays
        return {true, {}};
    }

    // The entry's outcome for the list, told with the next request: a failed entry, or one
    // converted in part, is marked and stays; a converted one goes when sources are deleted.
    void report(int position, const platform::EngineResult& result) {
        if (!result.ok || result.onlyFirstPage) {
            listChange_ = {ListChange::Kind::mark, position, result.reason};
            ++(result.ok ? partial_ : failed_);
        } else if (deleteSources_) {
            listChange_ = {ListChange::Kind::remove, position, {}};
        }
    }

    // On the UI thread, first in every turn's request.
    void tellList() {
        switch (listChange_.kind) {
        case ListChange::Kind::mark:
            window_.markFailed(Control::列表框1, listChange_.position, listChange_.reason);
            break;
        case ListChange::Kind::remove:
            window_.removeAt(Control::列表框1, listChange_.position);
            break;
        case ListChange::Kind::none:
            break;
        }
        listChange_ = {};
    }

    void discardWorkAhead() {
        inHand_.clear();
        preparers_.discard();
    }

    // On the UI thread, the last step of both endings.
    void giveControlsBack() {
        for (std::size_t i = 1; i < runLockedControls.size(); ++i)
            window_.setEnabled(runLockedControls[i], true);
        // Browse stays disabled in source-location mode, as the mode switch left it.
        if (!window_.isTicked(Control::单选框12))
            window_.setEnabled(runLockedControls[0], true);
    }

    // On the UI thread, in both endings: the caption, and the launcher entry, show that no
    // run is active.
    void setCaption() {
        window_.setFrequentChanges(Control::列表框1, false);
        window_.setText(Control::按钮4, "开始转换");
        if (run_.launcher)
            run_.launcher->clearProgress();
    }

    // Each ending is one request, so that no event comes between its steps: once the caption
    // reads "开始转换" again, the run is over and a press of Start begins the next one, though
    // this thread may still be winding down (its preparing threads ending, a stopped run's
    // preparations running out), touching nothing a new run uses.
    // The list learns of the last entry before the outputs are waited for.
    void tellListNow() {
        if (listChange_.kind != ListChange::Kind::none)
            window_.call([this] { tellList(); });
    }

    void normalEnding() {
        tellListNow();
        // The outputs that no deletion made durable one by one reach the disk together.
        const bool durable = written_.sync();
        std::string message = "已完成转换!";
        if (failed_ > 0 || partial_ > 0) {
            std::string failed = std::to_string(failed_) + "个文件转换失败";
            std::string partial = std::to_string(partial_) + "个文件只转换了第1页";
            message += "其中" +
                       (partial_ == 0  ? failed
                        : failed_ == 0 ? partial
                                       : failed + "," + partial) +
                       "。";
        }
        if (!durable)
            message += notDurable;
        window_.call([this, &message] {
            controls::showStatus(window_, message);
            setCaption();
            // Everything goes, entries dropped during the run included, except the entries kept
            // at the front.
            if (deleteSources_)
                window_.removeFrom(Control::列表框1, failed_ + partial_);
            giveControlsBack();
        });
    }

    void stoppedEnding() {
        tellListNow();
        const bool durable = written_.sync();
        window_.call([this, durable] {
            if (!durable)
                controls::showStatus(window_, notDurable);
            setCaption();
            giveControlsBack();
        });
    }

    ConversionRun& run_;
    controls::Window& window_;
    platform::ImageEngine& engine_;
    bool deleteSources_ = false;
    int failed_ = 0;
    int partial_ = 0; // converted, but the output holds only the first of the source's pages
    ListChange listChange_;
    WrittenFileSystems written_;
    RunFolders folders_;             // the output folders met, held for the run
    std::deque<EntryInHand> inHand_; // the entries in hand after the one being finished, in order
    std::set<std::string> cleaned_;  // the output folders rid of what killed runs left
    // Last, so that it goes first: no preparing thread outlives what it works with.
    Preparers preparers_{kPreparingThreads};
};

} // namespace

void runConversion(std::shared_ptr<ConversionRun> run, controls::Window& window,
                   platform::ImageEngine& engine) {
    // Made before the engine keeps anything for this thread, so it goes after all of that when
    // the thread ends: what the run's pictures took then goes back to the system instead of
    // waiting, in malloc's free lists, for a run that may never come.
#ifdef __GLIBC__
    thread_local const struct GiveMemoryBack {
        ~GiveMemoryBack() { ::malloc_trim(0); }
    } giveMemoryBack;
    (void)giveMemoryBack;
#endif
    nameThisThread("conversion run");
    Worker(*run, window, engine).run();
    // Only now has the worker done its last step: the run control may start the next run.
    run->workerFinished = true;
}

} // namespace convert
