#pragma once
#include <cstdint>
#include <vector>

class CLanguageSet;
class CStructStorage;

struct CDialogAnswer {
    int32_t nextReplicaId = 0;
    int32_t answerId = 0;
    int32_t resultId = -1;
};

struct CDialogReplica {
    CDialogReplica() = default;
    ~CDialogReplica();
    CDialogReplica(const CDialogReplica&) = delete;
    CDialogReplica& operator=(const CDialogReplica&) = delete;

    CDialogAnswer* AddAnswer(int32_t answerId, int32_t nextReplicaId);

    int32_t x = 0, y = 0, w = 0, h = 0;
    uint8_t selected = 0;
    int32_t id = 0;
    int32_t questionId = 0;
    std::vector<CDialogAnswer*> answers;
};

struct CDialog {
    CDialog() = default;
    ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    int32_t id = 0;
    std::vector<CDialogReplica*> replicas;
};

// The characters' dialogs from "text.dlg". Embedded in the scene.
class CDialogSet {
public:
    CDialogSet() = default;
    ~CDialogSet();
    CDialogSet(const CDialogSet&) = delete;
    CDialogSet& operator=(const CDialogSet&) = delete;

    // Keeps the owner and reads the file.
    bool Load(const char* path, CLanguageSet* owner);
    // Appends the file's dialogs; true when it was opened and read whole. A file that
    // can't be opened or holds damaged records leaves the set as it was.
    bool ReadFile(const char* path);
    static void RegisterTypes(CStructStorage& storage);

    const std::vector<CDialog*>& Dialogs() const { return m_dialogs; }

private:
    std::vector<CDialog*> m_dialogs;
    CLanguageSet* m_owner = nullptr;
};
