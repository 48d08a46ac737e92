#pragma once

// The program's own folder held for the run, so that a home moved or deleted
// while the program runs is never made anew at its old place: the lowest of
// the file layer, below the file helpers (which refuse to make folders
// there) and the home's judgement (which holds it).

#include <string>
#include <string_view>

namespace Velmar {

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

// The path without its trailing '/' (but "/" itself).
std::string WithoutTrailingSlash(std::string_view path);
// True when `inner` is `outer`, or lies below it.
bool IsAtOrBelow(std::string_view inner, std::string_view outer);

}  // namespace Velmar
