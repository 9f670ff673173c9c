/*
 * Exercises the object that keeps a database file's header values, its streams and its counter for
 * object IDs. Tests that need no bytes use a bare CKivDatabaseFile; the others go through
 * FileOnDisk, whose stream must be created and opened before a header is written. To write, they
 * set up a new header, give it values and a length, make a format for the stream, write the header
 * and flush. To read, a second FileOnDisk opens the same path, sets an I/O focus, and then takes
 * the header, the format record and the layout check in that order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "kiv/database/DatabaseFile.h"
#include "kiv/storage/FileStream.h"
#include "kiv/storage/IOState.h"
#include "tests/support/ExpectFailure.h"
#include "tests/support/ScratchDirectory.h"

namespace {

/// A part whose stream names a file in `directory`, not yet made or opened.
struct FileOnDisk {
    explicit FileOnDisk(const ScratchDirectory& directory) {
        auto* stream = new CKivFileStream(nullptr);
        stream->setPathName(CKivString(directory.file("header.kiv").c_str()));
        // The raw pointer is handed over here, and nothing else in this struct deletes it.
        file.adoptStream(stream);
    }

    // Dereferences without a check, so it may be called only while the file has a stream.
    CKivContainerStream& stream() const { return *file.getStream(); }

    CKivDatabaseFile file;
};

TEST(DatabaseFile, WithoutAStreamItKeepsTheLengthAndTheInputFormatForTheNextStream) {
    CKivDatabaseFile file;
    EXPECT_EQ(file.getStream(), nullptr);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.getLength(), kKivHeaderMinLength);
    // With no stream to ask, the file object keeps the length itself, and the change marks the
    // header dirty.
    file.setLength(4096, false);
    EXPECT_EQ(file.getLength(), 4096U);
    EXPECT_TRUE(file.isHeaderDirty());

    // The pointer is compared again after the adoption: the stream must take over this very
    // format, not an equal one.
    const CKivFormat* waiting = file.getInputFormat();
    ASSERT_NE(waiting, nullptr);
    file.adoptStream(new CKivFileStream(nullptr));
    EXPECT_EQ(file.getStream()->getInputFormat(), waiting);
    EXPECT_EQ(file.getInputFormat(), waiting);
    EXPECT_EQ(file.getOutputStream(), file.getStream());

    file.deleteStream();
    // After the deletion the length reads 0, neither the 4096 set above nor the minimum that a new
    // object starts with.
    EXPECT_EQ(file.getLength(), 0U);
}

TEST(DatabaseFile, ASaveAsStreamTakesOutputAndThenACopyOfTheFileAndItsPlace) {
    const ScratchDirectory directory;
    FileOnDisk old(directory);
    CKivDatabaseFile& file = old.file;
    EXPECT_EQ(file.chooseStream(true, nullptr), nullptr);
    EXPECT_EQ(file.chooseStream(false, nullptr), file.getStream()) << "closed, it takes the name";
    old.stream().create();
    old.stream().open(kKivReadWritePermission);
    // 12296 bytes, deliberately no multiple of 4096: a copy made only in whole pieces of that size
    // would lose the last 8 bytes or overshoot, and the size check below would show it.
    constexpr uint32_t kLength = 3 * 4096 + 8;
    file.setNewHeader(0);
    file.setLength(kLength, true);
    file.writeHeader(&old.stream(), 0, *file.makeFormat(&old.stream(), true, 0), 1);
    old.stream().flush(true);

    // The same call returned the existing stream while the file was closed. Now that it is open,
    // the call yields a second stream, which receives the output while the first one stays the
    // file's stream until the switch.
    CKivContainerStream* saveAs = file.chooseStream(false, nullptr);
    ASSERT_NE(saveAs, nullptr);
    EXPECT_EQ(file.getSaveAsStream(), saveAs);
    EXPECT_EQ(file.getOutputStream(), saveAs);
    saveAs->setPathName(CKivString(directory.file("copy.kiv").c_str()));
    // Cleared first, so that the dirty flag seen after the switch can come only from the switch.
    file.setHeaderDirty(false);
    file.switchToSaveAsStream(nullptr);
    EXPECT_EQ(file.getStream(), saveAs);
    EXPECT_EQ(file.getSaveAsStream(), nullptr);
    EXPECT_EQ(file.getOutputStream(), saveAs);
    EXPECT_TRUE(file.isHeaderDirty());
    // The two checks below look at the file on disk, so the copy has to be flushed before them.
    saveAs->flush(true);
    EXPECT_EQ(std::filesystem::file_size(directory.file("copy.kiv")), kLength);
    EXPECT_EQ(ReadFile(directory.file("copy.kiv")), ReadFile(directory.file("header.kiv")));
}

// A draw returns the counter as it was and moves it on by the count: 7 with 100 returns 7 and
// leaves 107. The counter may reach INT32_MAX but not pass it, so INT32_MAX - 2 allows a draw of 2
// and INT32_MAX - 1 does not. A counter of 0 and a negative count are refused too.
TEST(DatabaseFile, ObjectIDsAreDrawnUpwardAndNeverPastThePositiveOnes) {
    const struct {
        KivObjectID next;
        int32_t count;
        bool drawn;
    } cases[] = {
        {1, 1, true},
        {1, 0, true},
        {7, 100, true},
        {INT32_MAX - 2, 2, true},
        {INT32_MAX - 1, 2, false},
        {INT32_MAX, 1, false},
        {0, 1, false},
        {5, -1, false},
    };
    for (const auto& c : cases) {
        CKivDatabaseFile file;
        file.setNextID(c.next);
        if (c.drawn) {
            EXPECT_EQ(file.drawIDs(c.count), c.next);
            // This sum is formed only for draws that succeed, so it cannot overflow.
            EXPECT_EQ(file.getNextID(), c.next + c.count);
        } else {
            EXPECT_KIV_FAILURE(file.drawIDs(c.count), "OS Error!");
            EXPECT_EQ(file.getNextID(), c.next);
        }
        // A draw of zero IDs still dirties the header, while a refused one leaves it clean. The
        // refused cases also show that setNextID alone does not mark it.
        EXPECT_EQ(file.isHeaderDirty(), c.drawn) << c.next << " + " << c.count;
    }
}

// The counter moves to one above the largest stored ID unless it is higher already: 10 against 10
// gives 11, and 20 against 10 stays 20. Above INT32_MAX there is no further ID, so the counter
// stops there, where a draw of even one ID fails.
TEST(DatabaseFile, TheCounterIsRaisedAboveTheStoredIDsAndStaysPositive) {
    const struct {
        KivObjectID next;
        KivObjectID largest;
        KivObjectID raised;
    } cases[] = {
        {1, 10, 11}, {10, 10, 11}, {20, 10, 20}, {0, 0, 1}, {-5, 3, 4}, {5, INT32_MAX, INT32_MAX},
    };
    for (const auto& c : cases) {
        CKivDatabaseFile file;
        file.setNextID(c.next);
        file.raiseNextIDAbove(c.largest);
        EXPECT_EQ(file.getNextID(), c.raised) << c.next << " above " << c.largest;
    }
}

TEST(DatabaseFile, AHeaderWrittenToItsStreamIsTheFilesAndReadsBackAsWritten) {
    const ScratchDirectory directory;
    constexpr int32_t kDatabaseID = 0x1234567;
    constexpr KivMark kClassRootMark = 1024;
    {
        // The writer has a block of its own and closes its stream in it, so the values checked
        // later can only have come from the disk.
        FileOnDisk writer(directory);
        writer.stream().create();
        writer.stream().open(kKivReadWritePermission);
        CKivDatabaseFile& file = writer.file;
        file.setNewHeader(0);
        file.setClassCount(3);
        file.setNextID(42);
        file.getClassRoot().setMark(kClassRootMark);
        file.setLength(2048, true);
        ASSERT_TRUE(file.isHeaderDirty());
        const std::shared_ptr<CKivFormat> format = file.makeFormat(&writer.stream(), true, 0);
        file.writeHeader(&writer.stream(), 0, *format, kDatabaseID);
        // Writing the header clears the dirty flag and also turns the current ID counter into the
        // committed one.
        EXPECT_FALSE(file.isHeaderDirty());
        EXPECT_EQ(file.getCommittedNextID(), 42);
        writer.stream().flush(true);
        writer.stream().close();
    }
    FileOnDisk reader(directory);
    reader.stream().open(kKivReadPermission);
    CKivDatabaseFile& file = reader.file;
    // The read calls below name neither stream nor position; they work under this focus, which
    // must therefore stay alive until the last of them.
    const CKivIOFocus focus(&reader.stream(), 0, kKivIORead);
    CKivFormat& format = file.readHeader();
    EXPECT_EQ(file.getClassCount(), 3);
    EXPECT_EQ(file.getNextID(), 42);
    EXPECT_EQ(file.getClassRoot().getMark(), kClassRootMark);
    // The writer never set this root, so it must come back as zero instead of picking up a
    // neighbouring field.
    EXPECT_EQ(file.getFreeRoot().getMark(), 0U);
    EXPECT_EQ(file.getFormatVersion(), kKivCurrentFormat);
    // The format record is read only once the version is known to be an extended one.
    ASSERT_TRUE(CKivDatabaseFile::IsExtended(file.getFormatVersion()));
    EXPECT_EQ(file.readFormatRecord(format), kDatabaseID);
    // Passes by not failing; the next test shows the same call refusing a bad root.
    file.checkStoredLayout(format);

    file.forgetHeader();
    EXPECT_EQ(file.getClassRoot().getMark(), 0U);
    // The counter goes back to 1, not 0, because no ID can be drawn from 0.
    EXPECT_EQ(file.getNextID(), 1);
    EXPECT_EQ(file.getClassCount(), 0);
}

TEST(DatabaseFile, AStoredHeaderWithARootOutsideTheFileIsRefused) {
    const ScratchDirectory directory;
    {
        FileOnDisk writer(directory);
        writer.stream().create();
        writer.stream().open(kKivReadWritePermission);
        CKivDatabaseFile& file = writer.file;
        file.setNewHeader(0);
        // 1 << 20 is 1048576, far beyond the length of 2048 set below.
        file.getFreeRoot().setMark(1 << 20);
        file.setLength(2048, true);
        const std::shared_ptr<CKivFormat> format = file.makeFormat(&writer.stream(), true, 0);
        file.writeHeader(&writer.stream(), 0, *format, 1);
        writer.stream().flush(true);
        writer.stream().close();
    }
    FileOnDisk reader(directory);
    reader.stream().open(kKivReadPermission);
    const CKivIOFocus focus(&reader.stream(), 0, kKivIORead);
    // Reading the header and the format record does not refuse the bad root; that happens only in
    // checkStoredLayout, so a caller that skips the check would go on with it.
    CKivFormat& format = reader.file.readHeader();
    reader.file.readFormatRecord(format);
    EXPECT_KIV_FAILURE(reader.file.checkStoredLayout(format), "OS Error!");
}

}  // namespace
