// Dialogs, replicas and answers read from their typed-record file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "level/StorageFixtures.h"
#include "level/StructStorageWriter.h"
#include "physics/DialogSet.h"

namespace {

// Written to the file as raw memory: three 4-byte integers without padding, in the order in which
// the fields of DIALOG_ANSWER_T are registered.
struct Answer {
    int32_t next, answer, result;
};

// With answerChunk false no answer chunk is written at all; with an empty answers list the chunk
// is written but holds no records. The reader has to accept both.
struct Replica {
    int32_t id, question;
    std::vector<Answer> answers;
    bool answerChunk = true;
};

// The chunk name is text rather than a number, so that a set can also contain names the reader
// skips.
struct Dialog {
    const char* chunk;
    std::vector<Replica> replicas;
};

// Packed records: the replica's box is id * 10 + 1..4, selected is id & 1.
void WriteDialogs(const char* path, const std::vector<Dialog>& dialogs)
{
    // The field sizes add up to 4 x 4 + 1 + 4 + 4 = 25 bytes, the record length used for packing
    // below. A field added here needs the same change there.
    CStructTypeDesc replicaType("DIALOG_REPLIC_T");
    for (const char* name : {"x", "y", "w", "h"})
        replicaType.AddField(name, 4);
    replicaType.AddField("bSelected", 1);
    replicaType.AddField("mID", 4);
    replicaType.AddField("mQuestionID", 4);
    CStructTypeDesc answerType("DIALOG_ANSWER_T");
    for (const char* name : {"mNextReplicID", "mAnswerID", "mResultID"})
        answerType.AddField(name, 4);

    CStructStorageWriter writer;
    // The fatal assertions return from the function they stand in, which is why this helper
    // returns void.
    ASSERT_TRUE(writer.Open(path));
    writer.RegisterType(replicaType);
    writer.RegisterType(answerType);
    for (const Dialog& dialog : dialogs) {
        writer.BeginChunk(dialog.chunk);
        std::vector<uint8_t> records;
        for (const Replica& replica : dialog.replicas) {
            const int32_t fields[] = {replica.id * 10 + 1, replica.id * 10 + 2, replica.id * 10 + 3,
                                      replica.id * 10 + 4};
            const uint8_t selected = static_cast<uint8_t>(replica.id & 1);
            const std::size_t at = records.size();
            // Packed byte by byte, because a struct would get padding after the one-byte flag. The
            // two ids therefore sit at the unaligned offsets 17 and 21 and are copied with memcpy.
            // Replica 5 gets the box 51, 52, 53, 54 and the flag 1.
            records.resize(at + 25);
            std::memcpy(&records[at], fields, 16);
            records[at + 16] = selected;
            std::memcpy(&records[at + 17], &replica.id, 4);
            std::memcpy(&records[at + 21], &replica.question, 4);
        }
        // All replicas of a dialog go into one block, ahead of the answer chunks. A dialog without
        // replicas gets no block.
        if (!dialog.replicas.empty()) {
            ASSERT_TRUE(writer.WriteRecords("DIALOG_REPLIC_T", records.data(),
                                            static_cast<int32_t>(dialog.replicas.size())));
        }
        for (const Replica& replica : dialog.replicas) {
            if (!replica.answerChunk)
                continue;
            // The answer chunk is nested in its dialog's chunk, which is still open, so two
            // dialogs may both hold an ANSWERS_1.
            writer.BeginChunk(("ANSWERS_" + std::to_string(replica.id)).c_str());
            if (!replica.answers.empty()) {
                writer.WriteRecords("DIALOG_ANSWER_T", replica.answers.data(),
                                    static_cast<int32_t>(replica.answers.size()));
            }
            writer.EndChunk();
        }
        writer.EndChunk();
    }
    ASSERT_TRUE(writer.Close());
}

// "dialog{replica:question[answer>next=result ...] ...}" for the whole set.
std::string Describe(const CDialogSet& set)
{
    std::string out;
    for (const CDialog* dialog : set.Dialogs()) {
        out += std::to_string(dialog->id) + "{";
        for (const CDialogReplica* replica : dialog->replicas) {
            out += std::to_string(replica->id) + ":" + std::to_string(replica->questionId) + "[";
            // Each answer ends in a space, the last one too, so expected strings have a space
            // before the closing bracket.
            for (const CDialogAnswer* answer : replica->answers)
                out += std::to_string(answer->answerId) + ">" + std::to_string(answer->nextReplicaId) + "=" +
                       std::to_string(answer->resultId) + " ";
            out += "]";
        }
        out += "}";
    }
    return out;
}

// Replica 1 occurs in three dialogs. Both skipped ones give it the answer 1>1=1, so a reader that
// took the first ANSWERS_1 in the file would show that answer in dialog 3 instead of 10>2=100.
const std::vector<Dialog> kDialogs = {
    {"0", {{1, 1, {{1, 1, 1}}}}},
    {"intro", {{1, 1, {{1, 1, 1}}}}},
    {"3", {{1, 7, {{2, 10, 100}, {3, 11, 101}}}, {2, 8, {{1, 12, -5}}}}},
    {"12", {{5, 0, {}, false}, {6, 9, {{5, 13, 1}}}, {7, 4, {}}}},
};

} // namespace

TEST(DialogSet, ReadsNumberedDialogsWithTheirOwnAnswers)
{
    ScopedWorkDir dir;
    WriteDialogs("text.dlg", kDialogs);
    CDialogSet set;
    ASSERT_TRUE(set.Load("text.dlg", nullptr));
    // "0" and "intro" are skipped; replica 5 has no answer chunk and the replicas after it
    // still find theirs.
    EXPECT_EQ(Describe(set), "3{1:7[10>2=100 11>3=101 ]2:8[12>1=-5 ]}12{5:0[]6:9[13>5=1 ]7:4[]}");

    // The first dialog kept is "3". Its replica 1 has the box 11 to 14 and an odd id, hence
    // selected 1; replica 2 is even and gives 0.
    const CDialogReplica* replica = set.Dialogs()[0]->replicas[0];
    EXPECT_EQ(replica->x, 11);
    EXPECT_EQ(replica->y, 12);
    EXPECT_EQ(replica->w, 13);
    EXPECT_EQ(replica->h, 14);
    EXPECT_EQ(replica->selected, 1);
    EXPECT_EQ(set.Dialogs()[0]->replicas[1]->selected, 0);
}

TEST(DialogSet, MissingFileLeavesTheSetEmpty)
{
    ScopedWorkDir dir;
    CDialogSet set;
    EXPECT_FALSE(set.Load("text.dlg", nullptr));
    EXPECT_TRUE(set.Dialogs().empty());
}

TEST(DialogSet, DamagedFilesAreRefusedAndChangeNothing)
{
    ScopedWorkDir dir;
    WriteDialogs("good.dlg", kDialogs);
    const std::vector<uint8_t> good = storage_fixtures::ReadFile("good.dlg");
    CDialogSet set;
    // Fill the set first, so that a refused file has contents it could spoil. The text taken here
    // is compared after each refusal.
    ASSERT_TRUE(set.ReadFile("good.dlg"));
    const std::string before = Describe(set);

    // Every truncation.
    for (std::size_t size = 0; size < good.size(); ++size) {
        // Sizes run from 0, an empty file, to one byte less than the whole. Even a cut in the last
        // byte has to be refused.
        SCOPED_TRACE(size);
        storage_fixtures::WriteFile("cut.dlg", std::vector<uint8_t>(good.begin(), good.begin() + size));
        EXPECT_FALSE(set.ReadFile("cut.dlg"));
        EXPECT_EQ(Describe(set), before);
    }

    // A block that claims more records than the file holds: dialog 1's replica count
    // (directory: top-level count, then its chunk's kind, id, parent, name "1", block count,
    // type index).
    WriteDialogs("long.dlg", {{"1", {{1, 2, {{1, 1, 1}}}}}});
    // Patch the file in memory: the count lies 27 bytes after the start of the directory.
    std::vector<uint8_t> bytes = storage_fixtures::ReadFile("long.dlg");
    const std::size_t count =
        static_cast<std::size_t>(storage_fixtures::DirectoryOffset(bytes)) + 4 + 12 + 1 + 2 + 4 + 4;
    // Make sure the offset really hits the count, which is 1 for the single replica. If the layout
    // changes, the test stops here instead of damaging some other field.
    ASSERT_EQ(storage_fixtures::GetInt(bytes, count), 1);
    storage_fixtures::PutInt(bytes, count, 100000);
    storage_fixtures::WriteFile("long.dlg", bytes);
    EXPECT_FALSE(set.ReadFile("long.dlg"));
    EXPECT_EQ(Describe(set), before);
    // The refusal must also leave the file's name in the log.
    EXPECT_NE(dir.Read("log.txt").find("long.dlg"), std::string::npos);
}
