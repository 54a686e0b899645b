// TextHolder: anything that keeps handles of a string table from one of the table's sweeps
// to the next (a duplicate list, the request service's advice). A sweep
// frees every text that no registered holder marks, so a handle kept anywhere else may
// dangle after the next sweep. A holder registers with HoldTextsOf and leaves the table
// when it is destroyed; a table destroyed first lets its holders go.
#pragma once

#include "dupes/string_manager.h"

// Handed to each holder while a sweep marks: Keep(text) keeps that text alive.
class TextMarker {
  public:
    explicit TextMarker(TStringManager& table) : table(table) {}
    // REQUIRES: text is none or a live handle of the table being swept.
    void Keep(InternedStr text);

  private:
    TStringManager& table;
};

class TextHolder {
  public:
    TextHolder(const TextHolder&) = delete;
    TextHolder& operator=(const TextHolder&) = delete;

    // Marks every handle of the table that this holder keeps.
    virtual void MarkTexts(TextMarker& marker) const = 0;

  protected:
    TextHolder() = default;
    ~TextHolder();
    // Registers with the table whose handles this holder keeps (one table per holder).
    void HoldTextsOf(TStringManager& table);

  private:
    friend class TStringManager;
    TStringManager* heldTable = nullptr;
};
