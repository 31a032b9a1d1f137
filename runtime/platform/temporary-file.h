// The file a whole-file write is filling under a temporary name, for the
// handlers of the signals that end the process: they remove it, so that a
// write stopped by Control-C, SIGTERM, SIGHUP or a fault leaves nothing
// beside the file it was to replace.
//
// One name at a time: only the Kel thread writes files. The name is copied
// into a static buffer and a flag says whether it holds one, so removing it
// allocates nothing and is async-signal-safe. A relative name is resolved
// against the working directory, which no one changes while a write runs.
#pragma once
#include <string>

namespace kel::temporary_file {

// Notes the name of a file just made. A name longer than any the system
// takes (PATH_MAX) is not noted: no file of that name could have been made.
void note(const std::string& path);
// Drops the note: the file was renamed or removed.
void forget();
// Async-signal-safe: removes the noted file, if any, and drops the note;
// errno is kept.
void remove_noted();

}  // namespace kel::temporary_file
