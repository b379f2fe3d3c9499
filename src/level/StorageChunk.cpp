/*
 * Appends blocks, folding one into the last when their types match.
 */
#include "level/StorageChunk.h"

void CStorageBlockArray::AddBlock(const CStorageBlock& block)
{
    if (!m_blocks.empty() && m_blocks.back().typeIndex == block.typeIndex) {
        m_blocks.back().count += block.count;
        return;
    }
    m_blocks.push_back(block);
}
