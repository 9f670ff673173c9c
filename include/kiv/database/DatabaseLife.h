#pragma once

#include <cstdint>

class CKivDatabase;
class CKivMetaClassTable;
class CKivString;

/// The bits of a close action. Without the first, the database keeps itself alive until it is
/// closed. The second makes the last close commit, and the third adds `kKivCommitAll` to that.
using KivCloseAction = signed char;
inline constexpr KivCloseAction kKivCloseNoSelfReference = 2;
inline constexpr KivCloseAction kKivCloseCommit = 4;
inline constexpr KivCloseAction kKivCloseCommitAll = 8;

/// How one database begins and ends, and how it opens, upgrades and closes its file: its close
/// action, and the steps that the database's `open`, `close` and destruction are made of. The
/// database owns one.
///
/// What holds between calls:
/// - The database holds one reference to itself exactly while its close action lacks
///   `kKivCloseNoSelfReference`. A database that retires drops it.
/// - A database whose file is closed has forgotten what it read from the file or meant for it:
///   its changes, its queued chores, its loaded trees unless the last close kept them, the index
///   of its free space and the record of its add destination. Its header has the values of a
///   closed database.
/// - An open that fails leaves the file closed. One that succeeds leaves a writable file in the
///   current version, and with the output format's layout unless the database keeps its format.
/// - An upgrade replaces the file only with a whole copy in the current version, and leaves the
///   old file beside it under another name.
class CKivDatabaseLife {
public:
    KivCloseAction getCloseAction() const { return fCloseAction; }

    /// Takes or drops the reference of `database`, the owner of this part, to itself as `action`
    /// says. Dropping it may destroy the database.
    void setCloseAction(CKivDatabase& database, KivCloseAction action);

    /// The commit that the last close makes, if the close action asks for it.
    void commitForClose(CKivDatabase& database) const;

private:
    // The steps that the database's construction, `open`, `close` and destruction are made of.
    // They act on a whole database, so only the database and the engine, through
    // `CKivDatabaseParts`, call them.
    friend class CKivDatabase;
    friend class CKivDatabaseBase;
    friend class CKivDatabaseParts;

    // --- The ends of a life

    /// Gives every field of a new database its closed value and puts it on the ring.
    static void StartUp(CKivDatabase& database);

    /// Closes a database that is being destroyed, and lets go of all it holds.
    static void ShutDown(CKivDatabase& database);

    /// Closes the database whatever happens, takes it off the ring, and drops the references by
    /// which it keeps itself alive.
    static void Retire(CKivDatabase& database);

    /// Gives `database` a copy of `table`, which may be null for none, as its metaclass table.
    static void TakeCopyOf(CKivDatabase& database, const CKivMetaClassTable* table);

    // --- Opening

    /// Opens the stream and reads the header, then begins a new file, finishes the opening of a
    /// current one or upgrades an old one. Answers a code other than 0, with the file closed,
    /// where the database's `open` does.
    static long OpenFile(CKivDatabase& database, int32_t permission, bool create);

    /// `length` covers the space handed out to what was added before the file was opened.
    static void StartNewFile(CKivDatabase& database, uint32_t length);

    /// Converts the file or takes the output format, and removes what is temporary.
    static void FinishOpening(CKivDatabase& database);

    /// Copies an old file into the current version, puts the copy in its place and opens that.
    static long Upgrade(CKivDatabase& database, int32_t permission);

    /// Answers false, and leaves no file behind, when a `long` ends the copy or a callback closes
    /// the database during it.
    static bool CopyForUpgrade(CKivDatabase& database, const CKivString& newPath);

    /// Lets the engine's own classes be found under the IDs that they have in an old file.
    static void RegisterLegacyClasses(CKivDatabase& database);

    /// Removes the queries that `getIterator` has stored for sorting.
    static void RemoveTempQueries(CKivDatabase& database);

    // --- Closing

    /// Closes the file without a commit, and keeps the settings.
    static void CloseFile(CKivDatabase& database);

    /// Forgets all that came from the file or is meant for it.
    static void ForgetContents(CKivDatabase& database);

    KivCloseAction fCloseAction = kKivCloseNoSelfReference;
};
