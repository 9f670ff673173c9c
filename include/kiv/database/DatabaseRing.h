#pragma once

class CKivDatabase;

/// One database's place on the ring of the databases of the process. Each database owns one, and
/// joins the ring when it is made.
///
/// What holds between calls:
/// - A database is on the ring from the end of its construction until it retires, when it is
///   destroyed or cleaned up with the others. Only a database on the ring has a link.
/// - The ring is closed: the links lead from any database on it through all the others back to
///   it. The head is the newest; the walk from it meets the oldest next, and then the others in
///   the order in which they were made.
/// - The head is null exactly when the ring is empty.
class CKivDatabaseRing {
public:
    CKivDatabaseRing() = default;
    CKivDatabaseRing(const CKivDatabaseRing&) = delete;
    CKivDatabaseRing& operator=(const CKivDatabaseRing&) = delete;
    ~CKivDatabaseRing() = default;

    /// Puts `database`, the owner of this part, on the ring as its head.
    void join(CKivDatabase* database);

    /// Takes `database`, the owner of this part, off the ring; nothing if it is not on it.
    void leave(CKivDatabase* database);

    bool isOnRing() const { return fNext != nullptr; }

    /// The next database of a walk from the head; null at the end of the walk.
    CKivDatabase* getNext() const;

private:
    // The walks of the whole ring are the database's lookups; the engine reaches them through
    // `CKivDatabaseParts`.
    friend class CKivDatabaseBase;
    friend class CKivDatabaseParts;

    /// The newest database; null for none.
    static CKivDatabase* GetHead();

    /// The first database from the head on for which `matches` answers true; null for none.
    template <class Predicate>
    static CKivDatabase* Find(Predicate matches);

    CKivDatabase* fNext = nullptr;
};
