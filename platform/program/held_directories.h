// Host directories that this process holds for as long as it lives, so that
// another process that asks for one of them learns that it is taken. A
// directory is held by an exclusive lock (flock) on a descriptor of the
// directory itself, which the kernel lets go however the process ends, a
// kill included: nothing is made in the directory, nothing is left to clean
// up, and a process that runs alone pays a few system calls. The
// descriptors close on exec, so a child process that outlives this one (a
// program at the far end of an `exec:` line) does not keep them held.
#pragma once

#include <string>
#include <vector>

namespace pc {

// Holds each of `dirs`, the same directory once however it is named: "" when
// every one is held, else the first, as given, that another process holds
// (those taken by this call are let go again then). A directory that cannot
// be opened or locked (a file system without locks) is not held and stands
// in the way of nothing.
std::string hold_directories(const std::vector<std::string>& dirs);

}  // namespace pc
