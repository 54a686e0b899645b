/*
 * Builds the close question from the errors alone, touching no window or file, so its wording and
 * layout are settled here.
 */
#include "coord/close_question.h"

std::string UnsavedFilesQuestion(const std::vector<FileError>& failed) {
    // Exactly one failure takes the singular.
    std::string text = failed.size() == 1 ? "This file could not be written:\n\n"
                                          : "These files could not be written:\n\n";
    for (const FileError& error : failed) {
        text += Describe(error) + "\n";
    }
    text +=
        "\nClose Harvex Coordinator anyway? Yes closes it, and what was not written is lost. "
        "No keeps it running with everything in memory: make room on the disk or make the "
        "file writable, then close it again.";
    return text;
}
