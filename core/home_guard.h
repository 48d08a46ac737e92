#pragma once

#include <string>
#include <string_view>

namespace Velmar {

// The program's own folder in the home ("Velmar.Pilot/") is its owner's
// alone, as are the settings store in it and the home itself when the
// program made it: the settings hold the cloud session. And a running
// program keeps to the folder it started in: a home moved or deleted while
// it runs is never made anew at its old place, where a later start would
// find a second copy of half its files.

// Makes the folder or file at path its owner's alone: when this user owns
// it and its group or others may use it, those permission bits are removed
// (the owner's stay as they are) and the log says once "<path> was readable
// by other users; made private" (nothing when quietly is set: a file the
// caller has just made). One of another user is not changed, and the log
// says so, naming its owner. Nothing at path: nothing done. Returns true
// when path is missing or private afterwards.
bool MakePrivate(const std::string& path, bool quietly = false);

// Holds the program's own folder for the run, from the engine's start to
// its end: its path, its (device, inode) and a handle (O_PATH) that follows
// it wherever it is moved. While it is held, nothing makes a folder at its
// path, above it or below it once that path no longer leads to it
// (EnsureDirectory refuses, errno ENOENT). False, holding nothing, when the
// folder cannot be opened. Any thread; a second hold replaces the first.
bool HoldAppFolder(const std::string& folder);
// Lets the held folder go; the engine's end calls it.
void ReleaseAppFolder();

// Empty while no folder is held or the held folder's path still leads to
// it; else what became of it, for the log: "the home folder <path> was
// moved or deleted while the program ran" and, when the handle still finds
// it, " (it now lies at <new path>)".
std::string HeldAppFolderGone();

// True when a folder is held, path (without a trailing '/') is that folder,
// one above it or one below it, and the held folder's path no longer leads
// to it: making path would make the home anew at its old place.
bool MakingLeavesHeldFolder(std::string_view path);

}  // namespace Velmar
