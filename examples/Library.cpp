// Relates books to their authors, keeps a reading list as a set, and stores a query.

#include <kiv/Kiv.h>

#include <cstdio>

// Tags name members within a class: this one is a book's title and an author's name, and kBooksTag
// is a set in two classes.
constexpr KivTag kNameTag = KivTypedTag(kKivStringDataType, 'n', 'm');
constexpr KivTag kYearTag = KivTypedTag(kKivLongDataType, 'y', 'r');
constexpr KivTag kAuthorTag = KivTypedTag(kKivIDSwizzlerDataType, 'a', 'u');
constexpr KivTag kBooksTag = KivTypedTag(kKivSetDataType, 'b', 'k');

constexpr KivClassID kBookID = 21;
constexpr KivClassID kAuthorID = 22;
constexpr KivClassID kReadingListID = 23;

/// A book refers to its author by ID. The author's set of books is the inverse of that reference.
class Book : public TKivPersistClass<Book, CKivPersist, kBookID> {
public:
    explicit Book(const char* title = "", int32_t year = 0) : fYear(year) {
        // A longer title is cut to 31 characters, and the terminator is always written.
        std::snprintf(fTitle, sizeof fTitle, "%s", title);
    }

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        // The member is built on its own because its inverse tag has to be set before Join takes
        // it over.
        auto author = std::make_unique<CKivIDSwizzlerMember>(KivOffsetOf(&Book::fAuthor),
                                                             kAuthorTag, "Author", kAuthorID);
        // Names the author's set as the other side of this reference, which is what lets adopt
        // fill it.
        author->fInverseTag = kBooksTag;
        record = CKivRecordMember::Join(
            record,
            std::make_unique<CKivStringMember>(KivOffsetOf(&Book::fTitle), kNameTag, "Title", 32),
            std::make_unique<CKivLongMember>(KivOffsetOf(&Book::fYear), kYearTag, "Year"),
            std::move(author));
        return CKivPersist::CreateMetadata(record, classID);
    }

    void print(const char* label) const { std::printf("%s%s (%d)\n", label, fTitle, fYear); }

private:
    // The size must agree with the 32 given to the string member above.
    char fTitle[32] = {};
    int32_t fYear;
    CKivIDSwizzler fAuthor{this};
};

/// An author's books, kept in the order of their years.
class Author : public TKivPersistClass<Author, CKivPersist, kAuthorID> {
public:
    explicit Author(const char* name = "") { std::snprintf(fName, sizeof fName, "%s", name); }

    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record,
            std::make_unique<CKivStringMember>(KivOffsetOf(&Author::fName), kNameTag, "Name", 32),
            std::make_unique<CKivSetMember>(KivOffsetOf(&Author::fBooks), kBooksTag, "Books"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    const char* name() const { return fName; }

private:
    char fName[32] = {};
    // Takes books and sorts them by year, whatever order they arrive in.
    EKivSet fBooks{this, kBookID, 0, kYearTag};
};

/// A set of its own, which the application fills, in order of title.
class ReadingList : public TKivPersistClass<ReadingList, CKivPersist, kReadingListID> {
public:
    static CKivRecordMember* CreateMetadata(CKivRecordMember* record, KivClassID classID) {
        record = CKivRecordMember::Join(
            record,
            std::make_unique<CKivSetMember>(KivOffsetOf(&ReadingList::fBooks), kBooksTag, "Books"));
        return CKivPersist::CreateMetadata(record, classID);
    }

    EKivSet& books() { return fBooks; }

private:
    EKivSet fBooks{this, kBookID, 0, kNameTag};
};

// The cursor must already be set up. It is asked for more before each print, so an empty set
// prints nothing.
void PrintAll(CKivIterator* cursor, const char* label) {
    TKivSwizzler<Book> book;
    for (cursor->currentObject(book); cursor->more(); cursor->nextObject(book)) book->print(label);
}

int main() {
    // Classes and the extra index are declared before the metaclasses are sorted, and all of that
    // before a database is created.
    Book::RegisterClass("Book");
    Author::RegisterClass("Author");
    ReadingList::RegisterClass("ReadingList");
    CKivMetaClass::AddIndex(kBookID, kYearTag);
    CKivMetaClass::SortMetaClasses();

    const TKivSwizzler<CKivDatabase> database = new CKivDatabase();
    database->setFileSpec(CKivString("library.kiv"));
    database->create();
    database->open(kKivReadWritePermission);

    const TKivSwizzler<Author> author = new Author("Ada Marsh");
    database->addObject(author);
    const TKivSwizzler<ReadingList> list = new ReadingList();
    database->addObject(list);
    // The years arrive as 1998, 1991, 2004; the author's set yields them as 1991, 1998, 2004.
    for (const auto& [title, year] : {std::pair{"Tidewater", 1998}, std::pair{"Salt Roads", 1991},
                                      std::pair{"Harbour Lights", 2004}}) {
        const TKivSwizzler<Book> book = new Book(title, year);
        database->addObject(book);
        // Setting the reference also puts the book into the author's set.
        book->adopt(kAuthorTag, author);
        // Takes in Tidewater and Harbour Lights; Salt Roads, of 1991, stays out.
        if (year > 1995) list->books().addToSet(book);
    }

    // A stored query of the books before 2000, listed by year.
    const TKivSwizzler<CKivKey> before2000 =
        new TKivTypeKey<PKivLongType>(kYearTag, 2000, kKivLess);
    // The key matches years below 2000, so the query finds 1991 and 1998 but not 2004.
    const TKivSwizzler<CKivQuery> query = new CKivQuery(kBookID, false, before2000, nullptr);
    database->addObject(query);
    query->addList(kYearTag);
    TKivSwizzler<CKivIterator> progress;
    // Each call does a part of the work and keeps its place in progress, which is null once the
    // query is done.
    do query->execute(database, progress, 1);
    while (progress);
    // The IDs are noted while the objects are at hand, because after reopening they are the keys
    // to find them again.
    const KivObjectID authorID = author->getID();
    const KivObjectID listID = list->getID();
    const KivObjectID queryID = query->getID();
    // Closing discards what is not committed unless the close action says otherwise, so this comes
    // first.
    database->commit();
    database->close();

    database->open(kKivReadWritePermission);
    TKivSwizzler<Author> found;
    database->findObject(found, kAuthorID, false, TKivSwizzler<CKivKey>(new CKivIDKey(authorID)));
    // Prints 3: adopt filled this set, though nothing was added to it directly.
    std::printf("%s has %d books:\n", found->name(), found->getRelativeCount(kBooksTag));
    TKivSwizzler<CKivIterator> cursor;
    found->getIterator(cursor, kBooksTag);
    PrintAll(cursor, "  ");

    TKivSwizzler<ReadingList> reading;
    database->findObject(reading, kReadingListID, false,
                         TKivSwizzler<CKivKey>(new CKivIDKey(listID)));
    // Prints 2, and the books follow by title: Harbour Lights, then Tidewater.
    std::printf("To read, %u:\n", reading->books().getCount());
    reading->books().getIterator(cursor);
    PrintAll(cursor, "  ");

    TKivSwizzler<CKivQuery> stored;
    database->findObject(stored, kKivQueryID, false, TKivSwizzler<CKivKey>(new CKivIDKey(queryID)));
    std::printf("Before 2000:\n");
    // The stored result is read without executing the query again: Salt Roads, then Tidewater.
    stored->getIterator(cursor);
    PrintAll(cursor, "  ");
    database->close();
}
