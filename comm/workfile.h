// Files that appear under their names only whole: the decisions file that
// the download writes and the return file. Each is written under its work
// name beside it (pathtemp: the same base name, extension "$$$") and put in
// place once complete, so that a run stopped at any moment leaves the old
// file or the whole new one.
//
// One policy for both:
// - The file itself is looked at first: one that exists and could not be
//   opened for writing (read-only, a directory, a link that leads off the
//   drive) could not be replaced either, so the open fails at once, as a
//   direct open of the file would have.
// - The work name is the program's own: a file left there by a run that was
//   stopped goes first, whatever its attributes (a read-only one is made
//   writable; a link goes as a link, never followed).
// - Where the work name cannot be used at all (a directory of that name, a
//   link off the drive, a directory in which no file may be made though its
//   files may be written), the file is written straight into place, as
//   before there were work files.
// - At the end the old file goes and the work file is renamed into its
//   place (DOS renames only onto a free name). A rename that fails writes
//   what the work file holds straight into place, so the result is never
//   lost to a name DOS would not give.
#pragma once

#include "comm/path.h"

struct WORKFILE {
  char name[FILENAME_ROOM];  // the file
  char work[FILENAME_ROOM];  // the work name beside it; empty when writing straight into place
  int fh = -1;               // the open handle; -1 when none
};

// Opens `name` to be written anew with the access and mode of `oflag`
// (crt::kOWrOnly or crt::kORdWr, with crt::kOBinary or as text): the
// handle, also in wf->fh, or -1 when the file could not be replaced or
// written.
int workopen(WORKFILE* wf, const char* name, int oflag);

// Closes the handle and puts what was written in place of the file: 0, or
// -1 when that failed (the work file is removed then).
int workdone(WORKFILE* wf);

// Gives up what was written: closes the handle and removes the work file,
// so the file stays as it was. Written straight into place, the part
// written stays in the file for the caller to remove. Nothing happens when
// nothing is open.
void workdrop(WORKFILE* wf);
