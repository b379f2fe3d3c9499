#include "physics/DialogSet.h"

CDialogReplica::~CDialogReplica()
{
    for (CDialogAnswer* answer : answers)
        delete answer;
}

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
