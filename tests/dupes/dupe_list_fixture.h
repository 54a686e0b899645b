// A fresh pair of duplicate lists on a fresh string table for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dupes/dupe_list.h"

class DupeListFixture : public ::testing::Test {
  protected:
    void SetUp() override { CreateDupeLists(strings); }

    InternedStr I(const std::string& text) { return strings.Intern(text.c_str())->text; }

    // The entry with this key and poster text, or none.
    DupeEntry* EntryOf(TDupeStringManager& list, const std::string& key,
                       const std::string& from = "n/a") {
        for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
            if (e->text == key && e->from == from) {
                return e;
            }
        }
        return nullptr;
    }

    TStringManager strings{sizeof(StringNode), 10};
};
