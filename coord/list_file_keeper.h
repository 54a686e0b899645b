// ListFileKeeper: one duplicate list's file over a run. It loads the list from the file
// once, saves it, and tells the user (a trace line and the list's notice line on the main
// window) what they must know of the file:
// - a file that held more entries than the list keeps: how many it held, how many the list
//   keeps and where to change that. The list leaves out its oldest entries at its next
//   purge, so before the first save of the run the file as it was is kept beside it
//   (dupesubj.lst.bak, replacing an older one); when that backup cannot be written, the
//   list is not written either.
// - a read-only file: it is left as it is, and the list's changes are kept only until the
//   coordinator closes. Told once, until a later save succeeds.
// Everything here runs on the thread that owns the lists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "coord/coord_host.h"
#include "dupes/dupe_list.h"
#include "util/file_error.h"

// How one list is named to the user: "Subject" in "Saving Dupe Subject List", "subject"
// in sentences, and its section of the settings file.
struct ListNames {
    const char* title;
    const char* name;
    const char* section;
};

class ListFileKeeper {
  public:
    // REQUIRES: host outlives the keeper.
    ListFileKeeper(CoordHost& host, std::string path, NoticeKind notice, ListNames names);

    // Loads list from the file unless it was loaded in this run; says so when the file
    // held more entries than the list keeps.
    void LoadOnce(TDupeStringManager& list);

    // Traces "Saving Dupe <title> List", keeps an oversized file as it was first
    // (KeepOversizedFile), then writes the list. Returns none when the file was written;
    // otherwise what failed, which is traced (a read-only file once).
    std::optional<FileError> Save(TDupeStringManager& list);

    // When the file held more entries than the list keeps, writes the file as it is to
    // path + ListBackupSuffix, once a run. Returns none when nothing had to be kept or it
    // was kept; a failure is traced, and the next call tries again. Whoever writes the list
    // file calls this first, on the lists' thread, before its first write of the run.
    std::optional<FileError> KeepOversizedFile();

    const std::string& Path() const { return path; }
    bool Loaded() const { return loaded; }

  private:
    // Shows the read-only notice and the size notice, those that apply, in the list's line.
    void ShowNotice();

    CoordHost& host;
    std::string path;
    NoticeKind notice;
    ListNames names;
    bool loaded = false;
    std::size_t heldAtLoad = 0;  // entries the file held when it was loaded
    bool oversized = false;      // it held more than the list kept then
    bool keptAside = false;      // the backup of the oversized file is written
    bool toldReadOnly = false;
    std::string sizeNotice;      // what the list's line says of an oversized file
    std::string readOnlyNotice;  // what it says of a read-only file
};
