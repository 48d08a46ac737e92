#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Velmar {

class HistoryDb;

namespace History {

// The history recorder: while running, the registry's and own ship's change
// notifications (nav/history_hooks.h) mark what changed and wake the
// recorder thread, which reads the changed records under their mutexes into
// rows and hands them to a writer thread; that one writes them into the
// local day's database (nav/history_db.h), one transaction for what waited.
// A write the disk holds (a frozen file system, a stick that stalls) holds
// only the writer: the rows that arrive meanwhile wait for it, at most
// 100 000 and the oldest dropped first, and the log says once when a write
// has waited more than 5 s and once when the disk answers again. Targets are recorded only while the own ship reports
// (an own position less than 30 s ago) and only within 50 nm of it; a target heard while it does not keeps its notice
// until the own ship reports again, and is recorded then when it was heard within the last 30 s. The recorder also
// keeps the number of recent day files at 90. Whatever write fails, a row's insert (no journal can be made: no free
// inode) or the commit (a full disk, which rolls the transaction back), the rows since the last commit that worked are
// kept, at most 100 000 and the oldest dropped first, and written again until a commit works, every 5 s; a day whose
// writes are refused whatever the disk is now (opened read-only while its file could not be written, or its file moved
// away) is opened afresh for each try. The log hears of the failure once, with the system's reason, and once when
// writes work again, with the dropped count; a day file is said written again only once none of its kept rows waits
// (any other write that reaches it says nothing), and rows still kept when the recorder stops are counted in the log. A
// day file found damaged, or no day file at all, is moved aside under a name that says so and recording goes on in a
// new one (HistoryDb::OpenDayForRecording).

// Starts the recorder thread and installs it as the notification sink; no
// effect while running.
void StartRecorder();
// Stops and joins the thread (the last pass commits what it took), removes
// the sink and forgets the pending changes. Returns how many rows the run
// could not commit (kept until the stop, or let go by the bound): a tool
// that recorded them ends non-zero. 0, with no effect, while stopped.
uint64_t StopRecorder();
bool RecorderRunning();
// Waits until every change notified before the call has been written and its
// pass committed (at once while stopped). For tools and tests that replay a
// log and need each state recorded before the next line changes it.
void WaitRecorderIdle();
// How many targets have a position or static record waiting for the next
// pass. Only targets the registry still holds wait (a target it lets go
// takes its changes with it), so this never passes the registry's bound.
// For tests and benchmarks.
size_t PendingTargets();

// Whether each commit waits until the disk holds it (the default). A tool that
// replays a log, which can be replayed again, turns it off for speed; day
// files opened afterwards follow it.
void SetSyncedCommits(bool synced);

// What a successful commit left in the day file.
struct CommitReport {
  std::string stem;  // the day file's name without folder and extension
  int64_t ownRows = 0;
  int64_t otherRows = 0;
  int64_t staticRows = 0;
};
// Called on the recorder thread after every successful commit (the row
// counts cost three queries, so only while one is installed); an empty
// function removes it. REQUIRES: the recorder is stopped.
void SetCommitObserver(std::function<void(const CommitReport&)> observer);

// Makes db hold the local day of t: commits and closes the open day (openDay
// >= 0), then opens or creates that day's file (a damaged one set aside and
// made anew) and begins a transaction.
// openDay becomes the day's local midnight, or -1 when the file cannot be
// opened. Returns whether a day is open.
bool OpenDay(HistoryDb& db, int64_t& openDay, int64_t timeS);

}  // namespace History
}  // namespace Velmar
