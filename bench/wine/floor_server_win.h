// The transport floor's server: the least a server of the protocol does, as a lower bound
// for the coordinator. A window titled like the coordinator's and its three mailslots, in
// a process of its own as the coordinator is; a lookup reads the request slot one
// ReadFile a record until the asker's Test, applies the Adds it reads (a Test of an added
// name is a duplicate) and keeps other peers' Tests for their own lookups. It never reads
// the hello and log slots. A 100 ms timer reads what waits, as the coordinator's does, so
// that Adds written without a lookup are taken.
#pragma once

// Serves until the process is ended; returns 1 when the mailslots could not be created
// (a coordinator runs).
int RunFloorServer();
