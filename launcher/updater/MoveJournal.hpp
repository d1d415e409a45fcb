#pragma once
// The move list ("MoveFiles.txt" in the installation folder): the journal of
// staged files still to be moved into place. One line per file, "source=destination",
// both relative to the installation folder, with "\", "=", "@" and line breaks
// escaped by "\" so that any file name survives. A line that starts with "@"
// records the package list: it is moved only after every other line, so the
// installation never records versions whose files are not in place.
//
// Applying moves each file with rename (atomic, replacing the old file; on another file
// system a copy synced to disk and renamed), keeping the old file beside it as
// "<name>.kvold" until the whole pass succeeded. The folders are synced before the package
// list moves and after it. When a move fails the pass is undone: the moved files go back to
// the stage and the old ones to their places, the journal stays whole for the next pass or
// run, and the failures are written to "MoveFiles.Err". A line whose source is gone while its
// destination exists was moved by an interrupted pass and counts as done, so replaying a
// journal is safe. Not safe for use from several threads.
#include <filesystem>
#include <string>
#include <vector>

namespace kv {

inline constexpr const char* kMoveListFile = "MoveFiles.txt";
inline constexpr const char* kMoveListCopyFile = "MoveFiles.~txt";
inline constexpr const char* kMoveErrorsFile = "MoveFiles.Err";

struct TMoveLine {
    std::filesystem::path Source;      // relative to the installation folder
    std::filesystem::path Destination; // relative to the installation folder
    bool PackageList = false;          // moved only after every other line
};

class TMoveJournal {
public:
    explicit TMoveJournal(std::filesystem::path AInstallDir);

    const std::filesystem::path& File() const { return fFile; }
    bool Exists() const;
    std::vector<TMoveLine> Load() const;
    // Written whole or not at all; an empty list removes the journal.
    void Save(const std::vector<TMoveLine>& ALines) const;

    // Applies the journal when there is one: copies it to "MoveFiles.~txt", moves the
    // files (all or, undone, none) and writes "MoveFiles.Err" (empty when all moved).
    // Returns the failures; none when there was no journal.
    std::vector<std::string> Apply() const;

    static std::string Escape(const std::string& AText);
    static std::string Unescape(const std::string& AText);

private:
    std::filesystem::path fInstallDir;
    std::filesystem::path fFile;
};

} // namespace kv
