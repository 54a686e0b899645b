// The transport floor's server: a window titled like the coordinator's and its request
// mailslot, in a process of its own as the coordinator is, which only reads the asking
// peer's record and answers (1 for an odd advise key, else 2).
#pragma once

// Serves until the process is ended; returns 1 when the mailslot could not be created
// (a coordinator runs).
int RunFloorServer();
