// A fresh, empty folder under the system's temporary folder for one test (or one
// benchmark run), removed with everything it holds at the end. Portable: the same class
// serves the native tests and the tests under Wine.
#pragma once

#include <string>

class TempDir {
  public:
    // Creates the folder; Path() names it even when creating it failed (the tests that use
    // it then find it missing).
    TempDir();
    // Removes the folder and all it holds, read-only files too.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path in the platform's form, without a separator at the end.
    const std::string& Path() const { return root; }
    // Path() joined with name (which may hold further folders) by the platform's separator.
    std::string operator/(const std::string& name) const;

    // Writes contents to the file name (relative to the folder), replacing it; returns its
    // full path.
    std::string Write(const std::string& name, const std::string& contents) const;
    // The whole contents of the file name; empty when it cannot be read.
    std::string Read(const std::string& name) const;

  private:
    std::string root;
};
