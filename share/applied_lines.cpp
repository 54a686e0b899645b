#include "share/applied_lines.h"

namespace {

const char* ListWord(ListKind list) {
    return list == ListKind::File ? "file" : "subject";
}

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string AppliedEntryLine(const AppliedEntryNote& note) {
    std::string line = "From " + note.computerName + ": ";
    if (note.kind == ShareEntryKind::AdviceEnd) {
        return line + "End of advice in the " + ListWord(note.list) + " list";
    }
    switch (note.kind) {
        case ShareEntryKind::Add:
            line += "Add ";
            break;
        case ShareEntryKind::Renew:
            line += "Renew ";
            break;
        case ShareEntryKind::Advise:
            line += "Advise ";
            break;
        case ShareEntryKind::Forget:
            line += "Forget ";
            break;
        case ShareEntryKind::AdviceEnd:
            break;
    }
    line += ListWord(note.list);
    line += " \"";
    for (char c : note.text) {
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    line += '"';
    return line;
}

std::string AppliedCountsLine(const std::size_t (&counts)[ShareEntryKinds], uint64_t seconds) {
    static constexpr const char* Names[ShareEntryKinds][2] = {{"Add", "Adds"},
                                                              {"renewal", "renewals"},
                                                              {"advice", "advice"},
                                                              {"end of advice", "ends of advice"},
                                                              {"forget", "forgets"}};
    std::size_t total = 0;
    std::string parts;
    for (std::size_t k = 0; k < ShareEntryKinds; ++k) {
        if (counts[k] == 0) {
            continue;
        }
        total += counts[k];
        parts += parts.empty() ? "" : ", ";
        parts += Count(counts[k], Names[k][0], Names[k][1]);
    }
    if (total == 0) {
        return "";
    }
    return "Sharing: applied " + Count(total, "entry", "entries") +
           " of other coordinators in the last " + std::to_string(seconds) + " s (" + parts + ")";
}
