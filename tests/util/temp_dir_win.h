// A fresh folder under the system's temporary folder for one test, removed with all it
// holds at the end.
#pragma once

#include <string>

#include "util/win32.h"

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, without a backslash at the end.
    const std::string& path() const { return root; }
    // path() joined with name.
    std::string operator/(const std::string& name) const { return root + "\\" + name; }

    // Writes contents to the file name (relative to the folder).
    void Write(const std::string& name, const std::string& contents) const;
    // The whole contents of the file name; empty when it cannot be read.
    std::string Read(const std::string& name) const;

  private:
    std::string root;
};
