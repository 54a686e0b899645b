/*
 * Moves the preferences dialog's values to and from the process-wide duplicate settings, and
 * judges a typed count before it is stored. ItemsToKeepFrom reads the field and ItemsToKeepProblem
 * words a refusal. For an accepted count, DropOfNewCount looks at the list as it stands, with
 * EntriesDroppedAtSize doing the counting, and DropQuestion joins the results into one text.
 * StoreDupePrefs alone writes the settings.
 */
#include "dialogs/dupe_prefs.h"

#include <algorithm>

#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "util/unsigned_decimal.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The typed text as the message shows it: its first 40 characters.
std::string Shown(std::string_view field) {
    constexpr std::size_t ShownChars = 40;
    if (field.size() <= ShownChars) {
        return std::string(field);
    }
    return std::string(field.substr(0, ShownChars)) + "...";
}

}  // namespace

DupePrefs CurrentDupePrefs() {
    DupePrefs prefs;
    prefs.subject = {cfg::dupe::enabled != 0, cfg::dupe::save != 0, cfg::dupe::from != 0,
                     cfg::dupe::lines != 0, cfg::dupe::count};
    prefs.file = {cfg::dupe_file::enabled != 0, cfg::dupe_file::save != 0,
                  cfg::dupe_file::from != 0, cfg::dupe_file::lines != 0, cfg::dupe_file::count};
    return prefs;
}

void StoreDupePrefs(const DupePrefs& prefs) {
    cfg::dupe::enabled = prefs.subject.enabled ? 1 : 0;
    cfg::dupe::save = prefs.subject.save ? 1 : 0;
    cfg::dupe::from = prefs.subject.from ? 1 : 0;
    cfg::dupe::lines = prefs.subject.lines ? 1 : 0;
    cfg::dupe::count = prefs.subject.count;
    cfg::dupe_file::enabled = prefs.file.enabled ? 1 : 0;
    cfg::dupe_file::save = prefs.file.save ? 1 : 0;
    cfg::dupe_file::from = prefs.file.from ? 1 : 0;
    cfg::dupe_file::lines = prefs.file.lines ? 1 : 0;
    cfg::dupe_file::count = prefs.file.count;
    // This call is handed no values, so the settings above have to be in place before it runs.
    ApplyDupeSettings();
}

std::optional<int32_t> ItemsToKeepFrom(std::string_view field) {
    // The cut comes before the trimming, so blanks use up CountFieldChars too: a digit after 255
    // leading spaces is not seen and the field is refused.
    field = field.substr(0, CountFieldChars);
    while (!field.empty() && IsBlank(field.front())) {
        field.remove_prefix(1);
    }
    while (!field.empty() && IsBlank(field.back())) {
        field.remove_suffix(1);
    }
    const std::optional<uint64_t> value =
        ParseUnsignedDecimal(field, static_cast<uint64_t>(MaxItemsToKeep));
    if (!value || *value < 1) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*value);
}

std::string ItemsToKeepProblem(std::string_view listName, std::string_view field) {
    std::string text = "\"Items to keep\" of the " + std::string(listName) +
                       " must be a whole number from 1 to " + std::to_string(MaxItemsToKeep);
    // all_of is true for an empty range, so a field without characters and one of blanks only get
    // the same wording.
    const bool empty = std::all_of(field.begin(), field.end(), IsBlank);
    text += empty ? ": the field is empty." : ", not \"" + Shown(field) + "\".";
    return text;
}

int32_t EntriesDroppedAtSize(TDupeStringManager& list, int32_t count) {
    count = std::max(count, 0);
    // Taken in 64 bits because count * 7 no longer fits int32_t above 306783378. With count 800
    // and ageCounter 1000, thresh is 700 and limit 300, so entries stamped 300 or lower are
    // counted.
    const int64_t thresh = int64_t{count} * 7 / 8;
    const int64_t limit = std::max<int64_t>(list.ageCounter, count) - thresh;
    int32_t dropped = 0;
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        if (e->stamp <= limit) {
            ++dropped;
        }
    }
    return dropped;
}

std::optional<CountDrop> DropOfNewCount(TDupeStringManager& list, std::string listName,
                                        int32_t count) {
    list.BuildChain();
    const int32_t entries = list.EntryCount();
    // A raised size can still lead to a question: going from 100 to 200 with 300 entries held
    // passes the second test, since 200 is below 300.
    if (count == list.size || (count >= list.size && count >= entries) || list.ageCounter < count) {
        return std::nullopt;
    }
    const int32_t dropped = EntriesDroppedAtSize(list, count);
    if (dropped == 0) {
        return std::nullopt;
    }
    return CountDrop{std::move(listName), entries, count, dropped};
}

std::string DropQuestion(const std::vector<CountDrop>& drops) {
    std::string text;
    for (const CountDrop& d : drops) {
        text += "The " + d.listName + " holds " + std::to_string(d.entries) + " entries: keeping " +
                std::to_string(d.count) + (d.count == 1 ? " item" : " items") + " drops its " +
                std::to_string(d.dropped) + " oldest " + (d.dropped == 1 ? "entry" : "entries") +
                " at its next request.\n";
    }
    // Two lists that lose one entry each still make it "them".
    const bool one = drops.size() == 1 && drops.front().dropped == 1;
    return text + (one ? "\nDrop it?" : "\nDrop them?");
}
