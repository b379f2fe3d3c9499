#pragma once

class CLevelDescription;

// Writes a level description as a level file that CLevelDescription::Load reads back:
// every record type registered in its order, each array in its chunk (chunks without
// records are left out). False when the file can't be written.
bool WriteLevelFile(const CLevelDescription& description, const char* path);
