#include "env/FlyingPapers.h"

// Stand-in until the papers fly: an object that draws nothing.

CFlyingPapers::CFlyingPapers() = default;
CFlyingPapers::~CFlyingPapers() = default;

bool CFlyingPapers::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* /*level*/)
{
    return true;
}

bool CFlyingPapers::Update(qimScene* /*scene*/)
{
    return true;
}

int32_t CFlyingPapers::Render(gfx::Device* /*device*/, qimScene* /*scene*/)
{
    return 0;
}

void CFlyingPapers::OnCommand(qimScene* /*scene*/, int32_t /*code*/, void* /*data*/) {}
