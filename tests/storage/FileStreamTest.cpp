/*
 * Exercises file streams and the databases built on them: opening, creating, removing, resizing,
 * and failures of the disk below. Most tests provoke a failure by its exact message, then look at
 * the file or use the stream again to show that nothing else was harmed. Files are shortened
 * behind the stream's back with resize_file, and ScopedDiskSize limits how far writes can reach.
 * Several tests depend on written data being held back until a flush, a close or a commit, so the
 * order of those calls matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "kiv/objectmodel/Environment.h"
#include "kiv/objectmodel/Recyclable.h"
#include "kiv/storage/FileLocation.h"
#include "tests/storage/ScratchFile.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/TestDatabase.h"

TEST(FileStream, ThePermissionWordDecidesWhetherItWrites) {
    for (const int32_t permission : {kKivWritePermission, kKivReadWritePermission}) {
        ScratchFile file({1, 2, 3}, permission);
        // An update replaces the byte at mark 1 and keeps its neighbours.
        file.write(1, {9}, kKivIOUpdate);
        EXPECT_EQ(file.stored(), (Bytes{1, 9, 3}));
    }
    for (const int32_t permission : {kKivReadPermission, kKivAlternateReadPermission}) {
        ScratchFile file({1, 2, 3}, permission);
        EXPECT_TRUE(file->isReadOnly());
        EXPECT_KIV_FAILURE(file.write(1, {9}), "File write failed!");
    }
    ScratchFile file;
    // The stream was open before this call. A permission that isn't understood still leaves it
    // closed, as the next check shows.
    EXPECT_KIV_FAILURE(file->open(0x20000000),
                       "Error, could not understand file open permission string");
    EXPECT_FALSE(file->isOpen());
}

TEST(FileStream, OnlyARegularFileThatMarksCanCoverIsOpened) {
    const ScratchDirectory directory;
    WriteFile(directory.file("huge"), {});
    // 4294967296 bytes is one more than the largest 32-bit number, so the file is too long for its
    // marks. Resizing sets the length without writing the contents.
    std::filesystem::resize_file(directory.file("huge"), uint64_t{1} << 32);

    CKivFileStream stream(nullptr);
    // No path has been set yet, which fails with the same message as a bad path.
    EXPECT_KIV_FAILURE(stream.open(kKivReadPermission), "File open failed!");
    for (const char* name : {"missing", "no/such/directory", ".", "huge"}) {
        stream.setPathName(CKivString(directory.file(name).c_str()));
        EXPECT_KIV_FAILURE(stream.open(kKivReadPermission), "File open failed!") << name;
        EXPECT_FALSE(stream.isOpen());
    }
}

TEST(FileStream, CreatesAndRemovesItsFile) {
    const ScratchDirectory directory;
    CKivFileStream stream(nullptr);
    for (const char* name : {"no/such/directory", "."}) {
        stream.setPathName(CKivString(directory.file(name).c_str()));
        // The second name is a directory that does exist, but existsOnDisk counts files only.
        EXPECT_FALSE(stream.existsOnDisk());
        EXPECT_KIV_FAILURE(stream.create(), "File create failed!") << name;
    }

    WriteFile(directory.file("old"), {1, 2, 3});
    // The path is given as Unicode here, and the stream finds the same file. Creating over an
    // existing file empties it.
    stream.setPathName(CKivUnicode(directory.file("old").c_str()));
    stream.create();
    EXPECT_EQ(ReadFile(directory.file("old")), Bytes{});
    stream.remove();
    EXPECT_FALSE(stream.existsOnDisk());
    EXPECT_KIV_FAILURE(stream.remove(), "File delete failed!");
}

TEST(FileStream, OnlyAPhysicalLengthReachesTheFile) {
    ScratchFile file(Pattern(1000));
    // Without the physical flag the new length stays inside the stream, and the file keeps its
    // 1000 bytes.
    file->setLength(5000, false);
    EXPECT_EQ(file->getCurrentLength(), 1000U);

    file->setLength(5000, true);
    Bytes grown = Pattern(1000);
    // Growth from 1000 to 5000 fills with zero bytes up to 4999 and ends with the character '0',
    // not with a zero byte.
    grown.resize(4999);
    grown.push_back('0');
    EXPECT_EQ(ReadFile(file.path()), grown);

    // These bytes lie beyond the later cut at 10. The flush must not bring them back and lengthen
    // the file again.
    file.write(4096, Pattern(8));
    file->setLength(10, true);
    file->flush(true);
    EXPECT_EQ(ReadFile(file.path()), Pattern(10));

    CKivEnvironment* environment = CKivEnvironment::FEnvironment;
    // The limit belongs to the shared environment, so it is saved here and put back at the end, or
    // later tests would inherit it. Exactly 1000 is allowed; 1001 is refused and leaves the length
    // as it was.
    const float maximum = environment->getMaxFileLength();
    environment->setMaxFileLength(1000);
    file->setLength(1000, false);
    EXPECT_KIV_FAILURE(file->setLength(1001, false), "OS Error!");
    EXPECT_EQ(file->getLength(), 1000U);
    environment->setMaxFileLength(maximum);
}

TEST(FileStream, MarksReachBeyondTwoGigabytes) {
    ScratchFile file;
    // Four bytes fall on each side of 0xFFFFE000, so the access crosses that boundary far above
    // two gigabytes.
    file.write(0xFFFFE000 - 4, Pattern(8));
    file->open(kKivReadPermission);
    EXPECT_EQ(file.read(0xFFFFE000 - 4, 8), Pattern(8));

    file->open(kKivReadWritePermission);
    // Eight bytes from 0xFFFFFFFC would end at 0x100000004, past the 32-bit range, and must not
    // wrap round to the start of the file.
    EXPECT_KIV_FAILURE(file.write(0xFFFFFFFC, Pattern(8)), "OS Error!");

    // Reading the last block of the mark range fills no block past it, nor the first one.
    file.write(0, Pattern(8, 2));
    // Ends at 0xFFFFFFF8, still inside the range. The different pattern at mark 0 would reveal a
    // block that wrapped round.
    file.write(0xFFFFFFF0, Pattern(8));
    file->open(kKivReadPermission);
    EXPECT_EQ(file.read(0xFFFFFFF0, 8), Pattern(8));
    EXPECT_EQ(file.read(0, 8), Pattern(8, 2));
}

TEST(FileStream, AClosedStreamTouchesNothing) {
    ScratchFile file(Pattern(16));
    file->close();
    // A closed stream answers 256 here, not the 16 bytes of its file. Flushing it is harmless,
    // while reading, writing and physical resizing each fail.
    EXPECT_EQ(file->getCurrentLength(), 256U);
    file->flush(true);
    EXPECT_KIV_FAILURE(file.read(0, 4), "File read failed!");
    EXPECT_KIV_FAILURE(file.write(0, {1}), "File write failed!");
    EXPECT_KIV_FAILURE(file->setLength(4, true), "Failed to seek to the end of the file!");
    EXPECT_EQ(ReadFile(file.path()), Pattern(16));
}

TEST(FileStream, ReadingPastTheEndFails) {
    ScratchFile file(Pattern(9000));
    // Two of the four bytes exist, but a partial read counts as a failure.
    EXPECT_KIV_FAILURE(file.read(8998, 4), "File read failed!");

    // The stream opened a file of 9000 bytes and isn't told of the cut. One read starts past the
    // new end and the next runs across it; the last shows that the stream remains usable.
    std::filesystem::resize_file(file.path(), 5000);
    EXPECT_KIV_FAILURE(file.read(6000, 4), "File read failed!");
    EXPECT_KIV_FAILURE(file.read(0, 8192), "File read failed!");
    EXPECT_EQ(file.read(0, 4), Pattern(4));
}

TEST(FileStream, AFullDiskIsReported) {
    ScratchFile file;
    // Declared after the file, so the limit is lifted before the file is destroyed.
    const ScopedDiskSize disk(6000);
    EXPECT_KIV_FAILURE(file.write(0, Pattern(8192)), "File write failed!");
    EXPECT_KIV_FAILURE(file->setLength(7000, true), "File write failed!");

    // This write raises no error although it lies past the limit. The failure surfaces at the
    // close, which still has to leave the stream closed.
    file.write(9000, Pattern(8));
    EXPECT_KIV_FAILURE(file->close(), "File write failed!");
    EXPECT_FALSE(file->isOpen());
}

TEST(FileStream, ABlobIsReadOnlyFromInsideTheFile) {
    ScratchFile file(Pattern(9000));
    const int64_t used = CKivRecyclable::FCacheUsed;
    const auto readBlob = [&](KivMark mark, int32_t length) {
        file->readBlob(mark, length, false, kKivNullTag);
    };
    // The length is checked against the file before reading, so a huge or a negative one is
    // refused with a different message from a failed read.
    EXPECT_KIV_FAILURE(readBlob(8, 0x7FFFFFF0), "OS Error!");
    EXPECT_KIV_FAILURE(readBlob(8, -1), "OS Error!");
    // The stream still counts on 9000 bytes, so a blob at 5000 passes the range check and fails in
    // the read itself. Its memory must then be given back, which the unchanged cache counter
    // confirms.
    std::filesystem::resize_file(file.path(), 100);
    EXPECT_KIV_FAILURE(readBlob(5000, 100), "File read failed!");
    EXPECT_EQ(CKivRecyclable::FCacheUsed, used);

    // Mark 0 is refused as the place of a blob, even for a single byte.
    EXPECT_KIV_FAILURE(file->writeBlob("x", 0, 1, kKivNullTag), "OS Error!");
}

TEST(FileStream, ADatabaseHearsOfAFullDiskAndOfATruncatedFile) {
    const ScratchDatabase db;
    // More than the block cache holds, which opening the file may fill.
    for (int i = 0; i < 2000; ++i) db.addPerson(i);
    {
        const ScopedDiskSize disk(4096);
        EXPECT_KIV_FAILURE(db->commit(), "File write failed!");
    }
    // With the limit lifted, a second commit has to store all 2000 objects: the failed one must
    // not have marked unsaved work as done.
    db.commitAndReopen();
    EXPECT_EQ(db->getObjectCount(Person::kClassID), 2000);

    db.reopen(kKivReadPermission);
    // The database is already open when its file is cut to 4096 bytes, so the error appears once
    // the query needs a part that is gone.
    std::filesystem::resize_file(db.path(), 4096);
    EXPECT_KIV_FAILURE(db.idsBy(kAgeTag), "File read failed!");
}

TEST(FileStream, AnOpenFileIsNeitherMadeAnewNorDeleted) {
    ScratchFile file(Pattern(16));
    // This stream and the location below never open the file; they merely name it. The refusal
    // therefore depends on the file being open somewhere, not on the state of the object that is
    // asked.
    CKivFileStream other(nullptr);
    other.setPathName(CKivString(file.path().c_str()));
    CKivFileLocation location(0, 0);
    location.setPathName(CKivString(file.path().c_str()));
    const struct {
        const char* name;
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {"create by its own stream", [&] { file->create(); }, "File create failed!"},
        {"delete by its own stream", [&] { file->remove(); }, "File delete failed!"},
        {"create by another stream", [&] { other.create(); }, "File create failed!"},
        {"delete by another stream", [&] { other.remove(); }, "File delete failed!"},
        {"create by its location", [&] { location.create(0); }, "File create failed!"},
        {"delete by its location", [&] { location.removeContainer(); }, "File delete failed!"},
    };
    for (const auto& c : cases) {
        EXPECT_KIV_FAILURE(c.action(), c.message) << c.name;
        EXPECT_EQ(ReadFile(file.path()), Pattern(16)) << c.name;
    }
    // The stream still reaches the file that it opened.
    file.write(1, {9}, kKivIOUpdate);
    EXPECT_EQ(file.stored()[1], 9);

    // Once the stream is closed, the same two calls succeed.
    file->close();
    file->create();
    EXPECT_EQ(ReadFile(file.path()), Bytes{});
    file->remove();
    EXPECT_FALSE(std::filesystem::exists(file.path()));
}

TEST(FileStream, ADatabaseThatIsOpenKeepsItsFile) {
    const ScratchDatabase db;
    db.addPerson(1);
    db.commit();
    EXPECT_KIV_FAILURE(db->create(), "File create failed!");
    EXPECT_KIV_FAILURE(db->remove(), "File delete failed!");
    // Adding and committing after the refusals shows that the database still works on its own
    // file: both persons are there after reopening.
    db.addPerson(2);
    db.commitAndReopen();
    EXPECT_EQ(db->getObjectCount(Person::kClassID), 2);
}

TEST(FileStream, NoFileIsOpenForWritingBesideAnotherStream) {
    ScratchFile file(Pattern(16));
    const std::filesystem::path path(file.path());
    CKivFileStream other(nullptr);
    // Another spelling of the same file.
    other.setPathName(CKivString((path.parent_path() / "." / path.filename()).c_str()));
    for (const int32_t permission : {kKivWritePermission, kKivReadWritePermission}) {
        EXPECT_KIV_FAILURE(other.open(permission), "File open failed!");
        EXPECT_FALSE(other.isOpen());
    }
    // A second stream may read beside the one that is open for writing.
    other.open(kKivReadPermission);
    EXPECT_EQ(other.getLength(), 16U);

    file->close();
    // The rule also holds the other way round: an open reader keeps a writer out until it closes.
    EXPECT_KIV_FAILURE(file->open(kKivReadWritePermission), "File open failed!");
    other.close();
    file->open(kKivReadWritePermission);
    EXPECT_TRUE(file->isOpen());
    EXPECT_EQ(ReadFile(file.path()), Pattern(16));
}
