// The typed-record container: files from the writer read back through changed record
// types, blocks, chunk paths, and damaged files refused without reading out of bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ScopedWorkDir.h"
#include "level/StructStorage.h"
#include "level/StructStorageWriter.h"
#include "StorageFixtures.h"

using namespace storage_fixtures;

namespace {

// A field list written as text: "a:4 b:2 arr[] arr_size:4" (arrays count in "<name>_size").
CStructTypeDesc MakeType(const char* fields)
{
    // Types built here start out named "T". A test that needs a second type renames it with
    // SetName, because the storage refuses a second registration under the same name.
    CStructTypeDesc type("T");
    std::string text(fields);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(at, end - at);
        // After the last piece this passes text.size(), which ends the loop; doubled spaces give
        // empty pieces, skipped below.
        at = end + 1;
        if (piece.empty())
            continue;
        // "s[]" becomes the array field "s" counted by "s_size". The count field is not added
        // here: the list has to name it as a plain field of its own, as in "s[] s_size:4".
        if (piece.size() > 2 && piece.compare(piece.size() - 2, 2, "[]") == 0) {
            const std::string name = piece.substr(0, piece.size() - 2);
            type.AddArrayField(name.c_str(), (name + "_size").c_str());
        } else {
            // "a:4" splits into the name "a" and the size 4; std::stoi throws when no number
            // follows the colon.
            const std::size_t colon = piece.find(':');
            type.AddField(piece.substr(0, colon).c_str(), std::stoi(piece.substr(colon + 1)));
        }
    }
    return type;
}

// The byte a writer puts at position i of plain field name in record r.
uint8_t PlainByte(const std::string& name, int32_t record, std::size_t i)
{
    // Depends on the first letter of the name, the record and the byte position, cut to 8 bits.
    // Field "a", record 0, byte 0: 97 * 7 + 1 = 680, stored as 168; the same byte of record 1 is
    // 31 higher, 199.
    return static_cast<uint8_t>(name[0] * 7 + record * 31 + static_cast<int32_t>(i) + 1);
}

std::string ArrayText(const std::string& name, int32_t record)
{
    return name + "#" + std::to_string(record);
}

// Records of a type filled as PlainByte and ArrayText say (count fields hold the array lengths).
struct Records {
    // Has to be declared before bytes: members are initialised in declaration order, and bytes
    // takes its size from this member once the parameter has been moved from.
    CStructTypeDesc type;
    std::vector<uint8_t> bytes;
    // Owns the characters that the array pointers inside bytes refer to, so a Records must outlive
    // the writing of its bytes, and a copy would still point into the original's strings.
    std::vector<std::string> texts;

    Records(CStructTypeDesc t, int32_t count) : type(std::move(t)), bytes(type.GetRecordSize() * count)
    {
        // Growing the vector would move the strings, and a short string keeps its characters
        // inside itself, so the pointers already stored in bytes would dangle. The reserve leaves
        // room for 16 arrays per record.
        texts.reserve(16 * count);
        for (int32_t r = 0; r < count; ++r) {
            uint8_t* record = bytes.data() + r * type.GetRecordSize();
            std::size_t offset = 0;
            for (const CStructFieldDesc& field : type.GetFields()) {
                if (field.kind == CStructFieldDesc::kPlain) {
                    for (int32_t i = 0; i < field.size; ++i)
                        record[offset + i] = PlainByte(field.name, r, i);
                } else {
                    texts.push_back(ArrayText(field.name, r));
                    const char* data = texts.back().c_str();
                    // The pointer is copied as bytes because its offset, such as 4 in "a:4 s[]",
                    // need not be aligned for a pointer.
                    std::memcpy(record + offset, &data, sizeof data);
                }
                offset += CStructTypeDesc::MemorySize(field);
            }
            // A second pass, because the first one filled the count fields with PlainByte values
            // like other plain fields. Here they get the real length: "s" in record 0 holds "s#0",
            // so s_size becomes 3. The copy writes four bytes, so a count field has to be declared
            // with size 4.
            for (const CStructFieldDesc& field : type.GetFields()) {
                if (field.kind != CStructFieldDesc::kPlain) {
                    const int32_t length = static_cast<int32_t>(ArrayText(field.name, r).size());
                    const int64_t countAt = type.GetFieldOffset(field.countName.c_str());
                    if (countAt >= 0)
                        std::memcpy(record + countAt, &length, sizeof length);
                }
            }
        }
    }
};

// Fills read buffers beforehand, so that a byte ReadRecords leaves alone can be told from one it
// wrote.
constexpr uint8_t kDefault = 0xCD;

// The writer stores records laid out as in written; the storage then reads them into records laid
// out as in registered. Both are field lists for MakeType.
struct RoundTripCase {
    const char* what;
    const char* written;
    const char* registered;
};

} // namespace

// For each case, three records go into chunk "C" under the written layout and come back under the
// registered one. Fields are then matched by name: shared bytes must carry the written values, and
// fields the file lacks must keep what the buffer held before the read.
TEST(StructStorage, WriterToReaderThroughChangedRecordTypes)
{
    const RoundTripCase cases[] = {
        {"same fields", "a:4 b:2 c:8", "a:4 b:2 c:8"},
        {"grown: trailing fields keep defaults", "a:4 b:2", "a:4 b:2 c:8 d:1"},
        {"shrunk: unknown trailing field skipped", "a:4 b:2 c:8", "a:4 b:2"},
        {"reordered", "a:4 b:2 c:8", "c:8 a:4 b:2"},
        {"resized smaller stored", "a:2 b:2", "a:4 b:2"},
        {"resized larger stored", "a:8 b:2", "a:4 b:2"},
        {"extra field in the middle", "a:4 x:3 b:2", "a:4 b:2"},
        {"arrays read by name", "a:4 s[] s_size:4 b:2", "b:2 s[] s_size:4 a:4"},
        {"unknown array skipped with its length", "a:4 u[] u_size:4 b:2", "a:4 b:2"},
        {"registered array missing from the file stays null", "a:4", "a:4 s[] s_size:4"},
        {"two arrays", "p[] p_size:4 q[] q_size:4", "q[] q_size:4 p[] p_size:4 z:2"},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedWorkDir dir;
        const int32_t count = 3;
        Records written(MakeType(c.written), count);
        {
            CStructStorageWriter writer;
            ASSERT_TRUE(writer.Open("f.dat"));
            ASSERT_TRUE(writer.RegisterType(written.type));
            ASSERT_TRUE(writer.BeginChunk("C"));
            ASSERT_TRUE(writer.WriteRecords("T", written.bytes.data(), count));
            ASSERT_TRUE(writer.Close());
        }
        const CStructTypeDesc registered = MakeType(c.registered);
        CStructStorage storage;
        ASSERT_EQ(storage.Open("f.dat", CStructStorage::kRead), 1);
        ASSERT_EQ(storage.RegisterType(registered), 1);
        EXPECT_EQ(storage.ReadRecords("T", nullptr, 0), 0); // not at the top level
        ASSERT_EQ(storage.ChangeChunk("C"), 1);
        // A null buffer with a maximum of 0 asks for the number of records without copying them.
        ASSERT_EQ(storage.ReadRecords("T", nullptr, 0), count);
        const std::size_t stride = registered.GetRecordSize();
        std::vector<uint8_t> buffer(stride * count, kDefault);
        // Array pointers start as null instead of 0xCD bytes. A read leaves a field missing from
        // the file as it was, so both the null check and FreeArrays below depend on this.
        for (int32_t r = 0; r < count; ++r) {
            std::size_t offset = r * stride;
            for (const CStructFieldDesc& field : registered.GetFields()) {
                if (field.kind != CStructFieldDesc::kPlain)
                    std::memset(buffer.data() + offset, 0, sizeof(void*));
                offset += CStructTypeDesc::MemorySize(field);
            }
        }
        ASSERT_EQ(storage.ReadRecords("T", buffer.data(), count), count);
        EXPECT_FALSE(storage.IsDamaged());

        for (int32_t r = 0; r < count; ++r) {
            const uint8_t* record = buffer.data() + r * stride;
            std::size_t offset = 0;
            for (const CStructFieldDesc& field : registered.GetFields()) {
                SCOPED_TRACE(field.name);
                // Stays null when the file has no field of this name; the checks below then expect
                // the untouched buffer.
                const CStructFieldDesc* stored = nullptr;
                for (const CStructFieldDesc& w : written.type.GetFields()) {
                    if (w.name == field.name)
                        stored = &w;
                }
                if (field.kind == CStructFieldDesc::kPlain) {
                    // A resized field keeps the bytes both sizes share. Stored as 2 and registered
                    // as 4, bytes 0 and 1 carry written values while 2 and 3 stay 0xCD; stored as
                    // 8 and registered as 4, the first four written bytes arrive.
                    const int32_t kept = stored ? std::min(stored->size, field.size) : 0;
                    for (int32_t i = 0; i < field.size; ++i) {
                        // A count field missing from the file is still compared, and keeps 0xCD
                        // although its array pointer is null. One that was stored is skipped,
                        // since Records replaced its PlainByte values by a length.
                        const uint8_t expected = i < kept ? PlainByte(field.name, r, i) : kDefault;
                        // Count fields hold the lengths the writer stored.
                        if (stored && stored->name.find("_size") != std::string::npos)
                            break;
                        ASSERT_EQ(record[offset + i], expected) << "record " << r << " byte " << i;
                    }
                } else {
                    char* data = nullptr;
                    std::memcpy(&data, record + offset, sizeof data);
                    if (stored) {
                        const std::string text = ArrayText(field.name, r);
                        ASSERT_NE(data, nullptr);
                        // Takes the length from the expected text, so the array needs no
                        // terminator.
                        EXPECT_EQ(std::string(data, text.size()), text);
                    } else {
                        EXPECT_EQ(data, nullptr);
                    }
                }
                offset += CStructTypeDesc::MemorySize(field);
            }
        }
        // The read allocated the arrays, so they are released before the buffer goes. This needs
        // the registered type, whose layout tells where the pointers lie in the buffer.
        registered.FreeArrays(buffer.data(), count);
    }
}

// Registers a type with two fields named "d" and reads it from two files: one stored in the same
// field order, one with "k" moved to the front, which forces matching by name.
TEST(StructStorage, TwoFieldsOfOneNameBothFilledByDirectCopyOnlyFirstByName)
{
    ScopedWorkDir dir;
    struct Case {
        const char* written;
        // Whether the second "d" receives data. With the same layout it does; when matched by
        // name, it keeps the default.
        bool secondFilled;
    } cases[] = {{"r:4 d:4 d:1 k:2", true}, {"k:2 r:4 d:4 d:1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Records written(MakeType(c.written), 1);
        {
            CStructStorageWriter writer;
            ASSERT_TRUE(writer.Open("f.dat"));
            ASSERT_TRUE(writer.RegisterType(written.type));
            ASSERT_TRUE(writer.WriteRecords("T", written.bytes.data(), 1));
            ASSERT_TRUE(writer.Close());
        }
        CStructStorage storage;
        ASSERT_EQ(storage.Open("f.dat", CStructStorage::kRead), 1);
        const CStructTypeDesc registered = MakeType("r:4 d:4 d:1 k:2");
        storage.RegisterType(registered);
        // Fields follow one another without gaps: "r" at 0, the first "d" at 4, the second at 8
        // and "k" at 9, which are the positions checked below.
        std::vector<uint8_t> record(registered.GetRecordSize(), kDefault);
        ASSERT_EQ(storage.ReadRecords("T", record.data(), 1), 1);
        EXPECT_EQ(record[4], PlainByte("d", 0, 0));
        // By name the last stored "d" (one byte) lands in the first registered "d" too.
        EXPECT_EQ(record[8], c.secondFilled ? PlainByte("d", 0, 0) : kDefault);
        EXPECT_EQ(record[9], PlainByte("k", 0, 0));
    }
}

// Chunk "merged" gets two runs of T back to back, while "separate" has a U record between its
// runs. Both must report five T records, in written order, whether they lie in one block or two.
TEST(StructStorage, BlocksMergeWhenAdjacentAndTheMaximumCapsAcrossBlocks)
{
    ScopedWorkDir dir;
    const CStructTypeDesc t = MakeType("v:4");
    CStructTypeDesc u = MakeType("w:2");
    u.SetName("U");
    // Both T sets start out with equal values for equal record numbers, hence the shift below: the
    // first byte of record 0 is 59 in first and becomes 159 in second.
    Records first(t, 3), second(t, 2), other(u, 1);
    // Second block's values differ: shift them.
    for (uint8_t& b : second.bytes)
        b = static_cast<uint8_t>(b + 100);
    {
        CStructStorageWriter writer;
        ASSERT_TRUE(writer.Open("f.dat"));
        writer.RegisterType(t);
        writer.RegisterType(u);
        ASSERT_TRUE(writer.BeginChunk("merged"));
        ASSERT_TRUE(writer.WriteRecords("T", first.bytes.data(), 3));
        ASSERT_TRUE(writer.WriteRecords("T", second.bytes.data(), 2));
        ASSERT_TRUE(writer.EndChunk());
        ASSERT_TRUE(writer.BeginChunk("separate"));
        ASSERT_TRUE(writer.WriteRecords("T", first.bytes.data(), 3));
        ASSERT_TRUE(writer.WriteRecords("U", other.bytes.data(), 1));
        ASSERT_TRUE(writer.WriteRecords("T", second.bytes.data(), 2));
        // The nested chunk's record lands in the file behind the last T block of "separate", which
        // is why the later T write to "separate" has to fail.
        ASSERT_TRUE(writer.BeginChunk("inner"));
        ASSERT_TRUE(writer.WriteRecords("U", other.bytes.data(), 1));
        ASSERT_TRUE(writer.EndChunk());
        // It would join the list's last block without lying next to it.
        EXPECT_FALSE(writer.WriteRecords("T", first.bytes.data(), 1));
        ASSERT_TRUE(writer.EndChunk());
        ASSERT_TRUE(writer.Close());
    }
    CStructStorage storage;
    ASSERT_EQ(storage.Open("f.dat", CStructStorage::kRead), 1);
    storage.RegisterType(t);
    // A T record is a single 4-byte field, so record r starts at byte 4 * r.
    auto value = [](const std::vector<uint8_t>& b, int32_t r) { return GetInt(b, 4 * r); };

    ASSERT_EQ(storage.ChangeChunk("merged"), 1);
    // The two writes of 3 and 2 records were merged into one block of 5.
    EXPECT_EQ(storage.GetCurrentChunk()->blocks.Blocks().size(), 1u);
    ASSERT_EQ(storage.ReadRecords("T", nullptr, 0), 5);
    std::vector<uint8_t> all(4 * 5);
    ASSERT_EQ(storage.ReadRecords("T", all.data(), 5), 5);
    for (int32_t r = 0; r < 3; ++r)
        EXPECT_EQ(value(all, r), value(first.bytes, r));
    for (int32_t r = 0; r < 2; ++r)
        EXPECT_EQ(value(all, 3 + r), value(second.bytes, r));

    // The leading colon starts at the top level; the current chunk is still "merged", where a
    // plain "separate" would be looked up.
    ASSERT_EQ(storage.ChangeChunk(":separate"), 1);
    ASSERT_EQ(storage.ReadRecords("T", nullptr, 0), 5);
    std::vector<uint8_t> capped(4 * 5, kDefault);
    // The maximum of 4 spans both blocks: three records from the first, one from the second. The
    // fifth slot, from byte 16 on, must stay untouched.
    ASSERT_EQ(storage.ReadRecords("T", capped.data(), 4), 4);
    EXPECT_EQ(value(capped, 2), value(first.bytes, 2));
    EXPECT_EQ(value(capped, 3), value(second.bytes, 0));
    EXPECT_EQ(capped[16], kDefault);
    // A type the storage has not registered reads nothing.
    EXPECT_EQ(storage.ReadRecords("U", capped.data(), 1), 0);
}

// Builds the tree "a" with "b" inside it, and "Top" beside "a", then walks it by paths. Names are
// separated by colons and matched with case, and a path without a leading colon starts at the
// current chunk.
TEST(StructStorage, ChangeChunkPaths)
{
    ScopedWorkDir dir;
    {
        CStructStorageWriter writer;
        ASSERT_TRUE(writer.Open("f.dat"));
        writer.BeginChunk("a");
        writer.BeginChunk("b");
        writer.EndChunk();
        writer.EndChunk();
        writer.BeginChunk("Top");
        writer.EndChunk();
        ASSERT_TRUE(writer.Close());
    }
    CStructStorage storage;
    ASSERT_EQ(storage.ChangeChunk("a"), 0); // nothing open
    ASSERT_EQ(storage.Open("f.dat", CStructStorage::kRead), 1);
    // The cases fix these rules: ".." at the top level stays there and succeeds, empty parts as in
    // "a::b" or "a:" are passed over, and a path that fails midway leaves the current chunk
    // unchanged, even if it began with a colon. From "a:b", ":a:x" fails and "b" stays current.
    struct Case {
        const char* start;
        const char* path;
        int32_t result;
        const char* after; // "" for the top level
    } cases[] = {
        {"", "..", 1, ""},       {"", ":", 1, ""},          {"a:b", ":", 1, ""},        {"", "a::b", 1, "b"},
        {"", "a:b:..", 1, "a"},  {"a:b", "..:..:..", 1, ""}, {"a", "b", 1, "b"},         {"a", ":Top", 1, "Top"},
        {"", "top", 0, ""},      {"a", "b:c", 0, "a"},      {"a:b", ":a:x", 0, "b"},    {"", "a:", 1, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " -> " + c.path);
        // Back to the top level first, so that a case does not depend on where the one before it
        // ended.
        ASSERT_EQ(storage.ChangeChunk(":"), 1);
        if (*c.start) {
            ASSERT_EQ(storage.ChangeChunk(c.start), 1);
        }
        EXPECT_EQ(storage.ChangeChunk(c.path), c.result);
        // Null at the top level, which the comparison below turns into the empty name used in the
        // table.
        const CStorageChunk* current = storage.GetCurrentChunk();
        EXPECT_EQ(current ? current->name : std::string(), c.after);
    }
    std::vector<std::string> names;
    storage.ChangeChunk(":");
    // The callback is a plain function pointer and can't capture, so the vector travels through
    // the user argument.
    storage.EnumChunks([](const char* name, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(name); },
                       &names);
    // Direct children of the current chunk in file order; "b" is absent because it lies inside
    // "a".
    EXPECT_EQ(names, (std::vector<std::string>{"a", "Top"}));
}

// Covers what Open and Close answer for unopened, missing and contradictory cases, a file holding
// types but no records, arrays of length 0, and files without a signature.
TEST(StructStorage, OpenModesAndEmptyArrays)
{
    ScopedWorkDir dir;
    CStructStorage never;
    EXPECT_EQ(never.Close(), 0);
    CStructStorage both;
    EXPECT_EQ(both.Open("f.dat", CStructStorage::kRead | CStructStorage::kWrite), 0);
    CStructStorage missing;
    EXPECT_EQ(missing.Open("missing.dat", CStructStorage::kRead), 0);

    // Written by the storage itself: the signature and the registered types.
    {
        CStructStorage out;
        ASSERT_EQ(out.Open("types.dat", CStructStorage::kWrite), 1);
        out.RegisterType(MakeType("a:4 s[] s_size:4"));
        // The refused type must not disturb the first: the file read back below still has the
        // three fields of "a:4 s[] s_size:4".
        EXPECT_EQ(out.RegisterType(MakeType("b:2")), 0); // same name "T"
        EXPECT_EQ(out.Close(), 1);
    }
    CStructStorage in;
    ASSERT_EQ(in.Open("types.dat", CStructStorage::kRead), 1);
    // Finds the type as the file describes it; nothing has been registered with this storage.
    const CStructTypeDesc* stored = in.FindStoredType("T");
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->GetFields().size(), 3u);
    EXPECT_EQ(stored->GetFields()[1].kind, CStructFieldDesc::kArray);
    EXPECT_EQ(stored->GetFields()[1].countName, "s_size");

    // An array of length 0 reads as null.
    const CStructTypeDesc t = MakeType("s[] s_size:4");
    // All zero bytes make a valid record here: a null array pointer with a count of 0.
    std::vector<uint8_t> record(t.GetRecordSize(), 0);
    {
        CStructStorageWriter writer;
        ASSERT_TRUE(writer.Open("zero.dat"));
        writer.RegisterType(t);
        ASSERT_TRUE(writer.WriteRecords("T", record.data(), 1));
        ASSERT_TRUE(writer.Close());
    }
    CStructStorage zero;
    ASSERT_EQ(zero.Open("zero.dat", CStructStorage::kRead), 1);
    zero.RegisterType(t);
    // Makes the pointer non-null before the read, so the null expected below has to come from
    // ReadRecords. That differs from an array missing in the file, whose pointer is left as it
    // was.
    std::memset(record.data(), 0xAB, record.size());
    ASSERT_EQ(zero.ReadRecords("T", record.data(), 1), 1);
    void* data = &record;
    std::memcpy(&data, record.data(), sizeof data);
    EXPECT_EQ(data, nullptr);

    // Without signature: opened when the flag says so; ReadRecords refuses then.
    {
        CStructStorageWriter writer;
        // The second argument leaves the signature out. Such a file is refused by a plain read and
        // opens once kNoSignature is added.
        ASSERT_TRUE(writer.Open("bare.dat", false));
        writer.RegisterType(t);
        ASSERT_TRUE(writer.Close());
    }
    CStructStorage signed_;
    EXPECT_EQ(signed_.Open("bare.dat", CStructStorage::kRead), 0);
    CStructStorage bare;
    EXPECT_EQ(bare.Open("bare.dat", CStructStorage::kRead | CStructStorage::kNoSignature), 1);
}

namespace {

// A fixture with two types, nested chunks, arrays and top-level records.
void WriteFixture(const char* path)
{
    // T carries an array between plain fields, so its records vary in length in the file; U has a
    // fixed size.
    const CStructTypeDesc t = MakeType("a:4 s[] s_size:4 b:2");
    CStructTypeDesc u = MakeType("w:8");
    u.SetName("U");
    Records rt(t, 3), ru(u, 2);
    CStructStorageWriter writer;
    writer.Open(path);
    writer.RegisterType(t);
    writer.RegisterType(u);
    // The resulting layout is two U at the top level, three T in "outer", then two U and one T in
    // "outer:inner". The offsets and counts in the tests below rely on it. Results are not checked
    // here; the tests first confirm that the intact file reads well.
    writer.WriteRecords("U", ru.bytes.data(), 2);
    writer.BeginChunk("outer");
    writer.WriteRecords("T", rt.bytes.data(), 3);
    writer.BeginChunk("inner");
    writer.WriteRecords("U", ru.bytes.data(), 2);
    writer.WriteRecords("T", rt.bytes.data(), 1);
    writer.EndChunk();
    writer.EndChunk();
    writer.Close();
}

// The fixture's two types registered with a storage opened for reading.
struct FixtureReader {
    // The members declared below, with their initialisers, are built before this body runs. The
    // rename has to come before RegisterType, otherwise both types would be registered as "T".
    explicit FixtureReader(const char* path)
    {
        u.SetName("U");
        opened = storage.Open(path, CStructStorage::kRead) != 0;
        // When the file is refused nothing gets registered, and ForEachList answers false without
        // calling a visitor.
        if (opened) {
            storage.RegisterType(t);
            storage.RegisterType(u);
        }
    }
    CStructTypeDesc t = MakeType("a:4 s[] s_size:4 b:2");
    CStructTypeDesc u = MakeType("w:8");
    CStructStorage storage;
    bool opened = false;
};

// Calls visit(storage, type, count) for each type in each chunk of the fixture (":",
// ":outer", ":outer:inner"), count -1 for a chunk that cannot be entered; a false answer
// stops the walk. False when the file does not open or a visit stopped the walk.
template <class Visit>
bool ForEachList(FixtureReader& reader, Visit visit)
{
    if (!reader.opened)
        return false;
    // Absolute paths, so failing to enter one chunk does not affect the next.
    for (const char* chunk : {":", ":outer", ":outer:inner"}) {
        const bool entered = reader.storage.ChangeChunk(chunk);
        const CStructTypeDesc* types[] = {&reader.t, &reader.u};
        for (const CStructTypeDesc* type : types) {
            // The storage stays in this chunk during the visit, so the visitor can read the list
            // by type name alone.
            const int32_t count = entered ? reader.storage.ReadRecords(type->GetName().c_str(), nullptr, 0) : -1;
            if (!visit(reader.storage, *type, count))
                return false;
        }
    }
    return true;
}

// Opens and reads everything; the answer is whether the storage took the file whole.
bool ReadEverything(const char* path)
{
    FixtureReader reader(path);
    const bool opened = ForEachList(reader, [](CStructStorage& storage, const CStructTypeDesc& type, int32_t count) {
        if (count > 0) {
            // A damaged file may claim a huge count, so at most 64 records are read and the buffer
            // stays small. It starts as zeros so that array pointers the read does not reach are
            // null when FreeArrays gets them.
            std::vector<uint8_t> buffer(type.GetRecordSize() * std::min(count, 64), 0);
            storage.ReadRecords(type.GetName().c_str(), buffer.data(), std::min(count, 64));
            type.FreeArrays(buffer.data(), std::min(count, 64));
        }
        // The walk goes on after a bad list; damage is taken from the storage's flag at the end. A
        // chunk that can't be entered does not count as a failure by itself.
        return true;
    });
    return opened && !reader.storage.IsDamaged();
}

// Whether every record list of the file reads back in full, each within the file's size.
bool ListsReadWhole(const char* path, std::size_t fileSize)
{
    FixtureReader reader(path);
    // Stricter than ReadEverything: it reads the full count instead of at most 64 records and
    // stops at the first list that comes back short.
    const bool whole = ForEachList(reader, [fileSize](CStructStorage& storage, const CStructTypeDesc& type,
                                                      int32_t count) {
        // Empty lists and chunks that can't be entered have nothing to read and pass.
        if (count <= 0)
            return true;
        // More records than the file has bytes counts as a failure, before a buffer of that size
        // is allocated.
        if (static_cast<std::size_t>(count) > fileSize)
            return false;
        std::vector<uint8_t> buffer(type.GetRecordSize() * static_cast<std::size_t>(count), 0);
        const int32_t got = storage.ReadRecords(type.GetName().c_str(), buffer.data(), count);
        // Frees the records reported as read; a negative answer is treated as none.
        type.FreeArrays(buffer.data(), std::max(got, 0));
        return got == count;
    });
    return whole && !reader.storage.IsDamaged();
}

// The record count of each type (T, then U) in each chunk (":", ":outer", ":outer:inner");
// -1 for a chunk that cannot be entered.
std::vector<int32_t> RecordCounts(const char* path)
{
    // A file that does not open gives an empty vector; an opened one gives six counts, chunk by
    // chunk.
    FixtureReader reader(path);
    std::vector<int32_t> counts;
    ForEachList(reader, [&counts](CStructStorage&, const CStructTypeDesc&, int32_t count) {
        counts.push_back(count);
        return true;
    });
    return counts;
}

} // namespace

// Damages one value of an intact file per case, or cuts the file, and checks where this is
// noticed: when opening for the directory, type table and trailer, when reading for the array
// lengths inside records.
TEST(StructStorage, MalformedFilesAreRefused)
{
    ScopedWorkDir dir;
    WriteFixture("good.dat");
    ASSERT_TRUE(ReadEverything("good.dat"));
    const std::vector<uint8_t> good = ReadFile("good.dat");
    const int32_t d = DirectoryOffset(good);
    const int32_t t = TypeTableOffset(good);
    // Directory: top list (4 + 12), then "outer": kind, id, parent, length byte, "outer\0",
    // its list (4 + 12); then "inner".
    const std::size_t outer = static_cast<std::size_t>(d) + 16;
    // 13 is kind, id and parent at 4 bytes each plus the length byte, 6 is "outer" with its
    // terminator, and 16 is its list: a 4-byte count and one 12-byte block.
    const std::size_t inner = outer + 13 + 6 + 16;
    // Confirms that the computed offset really hits the entry of "inner", whose parent id is 1,
    // before patches are built on it.
    ASSERT_EQ(GetInt(good, inner), 1);
    ASSERT_EQ(GetInt(good, inner + 8), 1);
    // The first type: index, name length, "T\0", field count, first field kind, its name length.
    const std::size_t firstField = static_cast<std::size_t>(t) + 4 + 4 + 4 + 2 + 4;
    // The array length of the first record of "outer" (after its 4-byte field "a").
    const std::size_t outerRecords = static_cast<std::size_t>(GetInt(good, outer + 13 + 6 + 4 + 8));
    // Counted from t, the type index is at 4, the name length at 8, "T" with its terminator at 12,
    // the field count at 14 and the first field at 18. That field's name "a" takes two bytes, so
    // its size sits at firstField + 10. In a 12-byte block, the record count is the second integer
    // and the file offset the third.
    struct Case {
        const char* what;
        std::size_t at; // where to put value; size_t(-1) cuts the file to value bytes
        int32_t value;
        // True for damage inside the records, which opening does not notice and ReadRecords must
        // report.
        bool opens;
    } cases[] = {
        {"truncated trailer", std::size_t(-1), static_cast<int32_t>(good.size() - 3), false},
        {"no directory", std::size_t(-1), 10, false},
        {"type table offset past the end", good.size() - 8, static_cast<int32_t>(good.size() + 100), false},
        {"directory offset past the type table", good.size() - 4, t + 4, false},
        {"directory offset negative", good.size() - 4, -5, false},
        {"block offset past the directory", static_cast<std::size_t>(d) + 12, d + 1, false},
        {"block count past the directory", static_cast<std::size_t>(d) + 8, 1 << 28, false},
        {"negative block count", static_cast<std::size_t>(d) + 8, -1, false},
        {"block list count huge", static_cast<std::size_t>(d), 0x7FFFFFF0, false},
        {"forward parent id", inner + 8, 5, false},
        {"parent is itself", inner + 8, 2, false},
        {"negative parent id", inner + 8, -1, false},
        {"type name too long", static_cast<std::size_t>(t) + 8, 201, false},
        {"type name length zero", static_cast<std::size_t>(t) + 8, 0, false},
        {"field name too long", firstField + 4, 400, false},
        {"negative field count", static_cast<std::size_t>(t) + 14, -3, false},
        {"negative plain field size", firstField + 10, -2, false},
        {"array length negative", outerRecords + 4, -1, true},
        {"array length past the records", outerRecords + 4, 1 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case, so a file carries one fault at a time.
        std::vector<uint8_t> bad = good;
        if (c.at == std::size_t(-1))
            bad.resize(static_cast<std::size_t>(c.value));
        else
            PutInt(bad, c.at, c.value);
        WriteFile("bad.dat", bad);
        CStructStorage storage;
        EXPECT_EQ(storage.Open("bad.dat", CStructStorage::kRead), c.opens ? 1 : 0);
        if (c.opens) {
            // The file has opened by now, so a false answer here can come only from the damage
            // flag.
            EXPECT_FALSE(ReadEverything("bad.dat"));
        }
    }
    // A chunk name at the length byte's limit: 254 characters open, a longer one can't be stored.
    {
        CStructStorageWriter writer;
        ASSERT_TRUE(writer.Open("long.dat"));
        // 254 characters and the terminator make 255, the largest value one byte holds. The chunk
        // is left open on purpose of the check below: Close must still produce a file that can be
        // read.
        ASSERT_TRUE(writer.BeginChunk(std::string(254, 'n').c_str()));
        ASSERT_TRUE(writer.Close());
        CStructStorage storage;
        EXPECT_EQ(storage.Open("long.dat", CStructStorage::kRead), 1);
        EXPECT_EQ(storage.ChangeChunk(std::string(254, 'n').c_str()), 1);
    }
}

TEST(StructStorage, TruncatedAndBitFlippedCopiesNeverReadOutOfBounds)
{
    ScopedWorkDir dir;
    // The intact file is the baseline; the copies below differ from it by a cut or by one bit.
    WriteFixture("good.dat");
    const std::vector<uint8_t> good = ReadFile("good.dat");
    const std::vector<int32_t> whole = RecordCounts("good.dat");
    // T then U for each chunk: none and two at the top level, three and none in "outer", one and
    // two in "inner".
    ASSERT_EQ(whole, (std::vector<int32_t>{0, 2, 3, 0, 1, 2}));
    // Every cut copy is refused: the directory and the type table sit at the end.
    for (std::size_t size = 0; size < good.size(); ++size) {
        // Keeps the first size bytes, from an empty file up to one that lacks just its last byte.
        WriteFile("cut.dat", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_FALSE(ReadEverything("cut.dat")) << "cut at " << size;
    }
    // A flipped bit is refused, or every record list it holds reads back in full.
    int refused = 0, read = 0;
    for (std::size_t at = 0; at < good.size(); ++at) {
        // A low, a middle and the top bit of each byte. In the last byte of a little-endian
        // integer, 0x80 flips the sign, so negative counts and offsets occur too.
        for (uint8_t bit : {0x01, 0x10, 0x80}) {
            std::vector<uint8_t> flipped = good;
            flipped[at] ^= bit;
            WriteFile("flip.dat", flipped);
            if (!ReadEverything("flip.dat")) {
                ++refused;
                continue;
            }
            ++read;
            // Taken whole: each list's records fit in the file and read back in full.
            EXPECT_TRUE(ListsReadWhole("flip.dat", flipped.size())) << "bit " << int(bit) << " at " << at;
        }
    }
    // Both outcomes must occur, otherwise one of the two branches above would have checked
    // nothing.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}
