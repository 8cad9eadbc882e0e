// Paths of DOS: splitting a file specification into directory and name,
// joining a name to a directory, and asking whether a file exists.
#pragma once

#include <cstddef>

// Room of the buffers in which full file names are built (the log, the
// configuration file, the return file): a directory of at most 63
// characters, one backslash, a name of at most 12, the terminating zero.
constexpr size_t FILENAME_ROOM = 80;

// Splits `filespec` into its directory part, in `path`, and its file part,
// in `name` (null when not wanted); both in capitals. A specification with
// "*" or "?", or one that names an existing file, has a file part; anything
// else is a directory and gives the name "*.*". The directory keeps its
// backslash only where it is the root: "\" or "C:\". `path` must have room
// for the whole of `filespec`.
void pathsep(char* path, char* name, const char* filespec);

// Appends the file name `str` to the directory `pth` in place, with exactly
// one backslash between them; trailing blanks of `pth` are dropped, and an
// empty or blank `pth` gives `str` alone. `pth` must have room for the
// result.
void pathadd(char* pth, const char* str);

// Builds `dir` joined with `name` in `out` (FILENAME_ROOM bytes). `dir` is
// read up to its zero or its 63rd character, whichever comes first, so the
// result always fits.
char* pathbuild(char* out, const char* dir, const char* name);

// Builds in `out` (FILENAME_ROOM bytes) the name of the work file beside the
// file `name`: the same directory and base name with the extension "$$$",
// as the system's temporary files have it. A file is written there whole and
// then renamed to `name`, so that `name` never holds part of it. Null when
// the result would not fit.
char* pathtemp(char* out, const char* name);

// 1 when a file matching `filespec` exists (read-only, hidden and system
// files count; directories and volume labels do not), else 0.
int fileexists(const char* filespec);
