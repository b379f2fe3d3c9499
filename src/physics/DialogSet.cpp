/*
 * Loads dialogs from a chunked record file into a tree of dialogs, replicas and answers, in which
 * each level owns and deletes the one below. ReadFile registers the record layouts, collects
 * dialog ids from the chunk names and enters each dialog's chunk, where ReadReplicas and
 * ReadAnswers build the tree. New dialogs join m_dialogs only after the whole file has been read
 * undamaged.
 */
#include "physics/DialogSet.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/Log.h"
#include "core/SettingParsers.h"
#include "level/StructStorage.h"

CDialogReplica::~CDialogReplica()
{
    for (CDialogAnswer* answer : answers)
        delete answer;
}

// Each answer is allocated on its own, so the returned pointer stays valid while the vector grows.
// The answer id comes first here but second in the struct; resultId is -1 until the caller sets
// it.
CDialogAnswer* CDialogReplica::AddAnswer(int32_t answerId, int32_t nextReplicaId)
{
    answers.push_back(new CDialogAnswer{nextReplicaId, answerId, -1});
    return answers.back();
}

CDialog::~CDialog()
{
    for (CDialogReplica* replica : replicas)
        delete replica;
}

CDialogSet::~CDialogSet()
{
    for (CDialog* dialog : m_dialogs)
        delete dialog;
}

namespace {

const char* const kReplicaType = "DIALOG_REPLIC_T";
const char* const kAnswerType = "DIALOG_ANSWER_T";

// Copied with memcpy because the fields after the one-byte bSelected need not lie on a four-byte
// boundary.
int32_t Int32At(const uint8_t* record, int64_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// Reads every record of a type in the current chunk into a zero-filled buffer; the
// record count comes back in count.
std::vector<uint8_t> ReadAll(CStructStorage& storage, const CStructTypeDesc& type, int32_t& count)
{
    // The call with a null buffer only asks for the number of records, which sizes the buffer for
    // the second call.
    count = storage.ReadRecords(type.GetName().c_str(), nullptr, 0);
    if (count <= 0) {
        count = 0;
        return {};
    }
    std::vector<uint8_t> records(type.GetRecordSize() * static_cast<std::size_t>(count), 0);
    // The count is taken again from the real read; callers loop up to it and not to the buffer's
    // size.
    count = storage.ReadRecords(type.GetName().c_str(), records.data(), count);
    return records;
}

void ReadAnswers(CStructStorage& storage, const CStructTypeDesc& type, CDialogReplica& replica)
{
    int32_t count = 0;
    const std::vector<uint8_t> records = ReadAll(storage, type, count);
    const int64_t next = type.GetFieldOffset("mNextReplicID");
    const int64_t answer = type.GetFieldOffset("mAnswerID");
    const int64_t result = type.GetFieldOffset("mResultID");
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = records.data() + type.GetRecordSize() * static_cast<std::size_t>(i);
        replica.AddAnswer(Int32At(record, answer), Int32At(record, next))->resultId = Int32At(record, result);
    }
}

void ReadReplicas(CStructStorage& storage, const CStructTypeDesc& replicaType, const CStructTypeDesc& answerType,
                  CDialog& dialog)
{
    int32_t count = 0;
    const std::vector<uint8_t> records = ReadAll(storage, replicaType, count);
    const int64_t selected = replicaType.GetFieldOffset("bSelected");
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = records.data() + replicaType.GetRecordSize() * static_cast<std::size_t>(i);
        auto* replica = new CDialogReplica();
        dialog.replicas.push_back(replica);
        replica->x = Int32At(record, replicaType.GetFieldOffset("x"));
        replica->y = Int32At(record, replicaType.GetFieldOffset("y"));
        replica->w = Int32At(record, replicaType.GetFieldOffset("w"));
        replica->h = Int32At(record, replicaType.GetFieldOffset("h"));
        replica->selected = record[selected];
        replica->id = Int32At(record, replicaType.GetFieldOffset("mID"));
        replica->questionId = Int32At(record, replicaType.GetFieldOffset("mQuestionID"));

        // A replica without its answer chunk has no answers; only a chunk entered is left.
        const std::string answers = "ANSWERS_" + std::to_string(replica->id);
        if (storage.ChangeChunk(answers.c_str())) {
            ReadAnswers(storage, answerType, *replica);
            storage.ChangeChunk("..");
        }
    }
}

// The user pointer must be a vector of int32_t. Names that give zero or less are dropped.
void CollectDialogIds(const char* name, void* user)
{
    const int32_t id = ParseInt(name, 0);
    if (id > 0)
        static_cast<std::vector<int32_t>*>(user)->push_back(id);
}

} // namespace

// The readers look these fields up by name through GetFieldOffset, so a renamed field has to
// change in both places, and Int32At needs its fields to stay four bytes wide.
void CDialogSet::RegisterTypes(CStructStorage& storage)
{
    CStructTypeDesc replica(kReplicaType);
    replica.AddField("x", 4);
    replica.AddField("y", 4);
    replica.AddField("w", 4);
    replica.AddField("h", 4);
    replica.AddField("bSelected", 1);
    replica.AddField("mID", 4);
    replica.AddField("mQuestionID", 4);
    storage.RegisterType(replica);

    CStructTypeDesc answer(kAnswerType);
    answer.AddField("mNextReplicID", 4);
    answer.AddField("mAnswerID", 4);
    answer.AddField("mResultID", 4);
    storage.RegisterType(answer);
}

// The owner is kept even when reading the file fails.
bool CDialogSet::Load(const char* path, CLanguageSet* owner)
{
    m_owner = owner;
    return ReadFile(path);
}

bool CDialogSet::ReadFile(const char* path)
{
    CStructStorage storage;
    // A missing file is normal; the storage logs a damaged one.
    if (storage.Open(path, CStructStorage::kRead) != 1)
        return false;
    RegisterTypes(storage);
    // Both lookups rely on RegisterTypes having just run on this storage.
    const CStructTypeDesc& replicaType = *storage.FindRegisteredType(kReplicaType);
    const CStructTypeDesc& answerType = *storage.FindRegisteredType(kAnswerType);

    // Ids are gathered before any chunk is entered, so the walk over chunk names is over when
    // ChangeChunk starts to move the storage's position.
    std::vector<int32_t> ids;
    storage.EnumChunks(CollectDialogIds, &ids);
    // Held by unique_ptr until the file proves whole, so refusing it frees every dialog read so
    // far.
    std::vector<std::unique_ptr<CDialog>> read;
    for (const int32_t id : ids) {
        read.push_back(std::make_unique<CDialog>());
        read.back()->id = id;
        // A chunk named "007" reads as dialog 7 but is not found as "7": no replicas.
        if (!storage.ChangeChunk((":" + std::to_string(id)).c_str()))
            continue;
        ReadReplicas(storage, replicaType, answerType, *read.back());
        storage.ChangeChunk(":");
    }
    // Asked after the last read and before the storage is closed, so it covers the records of all
    // dialogs.
    const bool damaged = storage.IsDamaged();
    storage.Close();
    if (damaged) {
        LogMessage(GetLogConsole(), "Dialog file [%s] refused: damaged records", path);
        return false;
    }
    // Ownership passes to m_dialogs. Ids are not compared with those already held, so reading a
    // file twice adds its dialogs twice.
    for (auto& dialog : read)
        m_dialogs.push_back(dialog.release());
    return true;
}
