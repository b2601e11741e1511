// GroupFiles: how the counter's files are shared. One installed folder serves
// every cashier account of the group that owns it, so whatever one account
// creates must be readable and writable by the next, and by nobody outside
// the group: the settings file keeps passwords, the store and the logs the
// café's sales.
#pragma once

#include <sys/types.h>

#include <string>

namespace GroupFiles {

constexpr mode_t kFileMode = 0660;
// Setgid keeps what is made inside in the folder's group.
constexpr mode_t kFolderMode = 02770;

// Narrows the process's file creation mask so that files made with the
// library defaults (0666, SQLite's 0644) end up owner-and-group only, and
// group-writable where asked for. Idempotent; affects the whole process.
void KeepWithinGroup();

// Creates `path` empty with kFileMode when it does not exist yet, so that a
// library creating it later with its own mode finds it made. False only when
// it is missing and cannot be made.
bool CreateFile(const std::string& path);

// Creates the folder `path` (not its parents) with kFolderMode when missing.
bool CreateFolder(const std::string& path);

// Gives a file or folder this process owns the shared mode again, keeping
// the owner's and group's bits it has (and its execute bits), dropping
// everything for others. Files made before the counter shared its folder
// stay readable by it; ones it does not own are left as they are.
void ShareOwned(const std::string& path);

}  // namespace GroupFiles
