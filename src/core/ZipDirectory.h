#pragma once
#include <cstdio>
#include <string>

// Checks the central directory of a zip file against the file before the unzip library
// walks it: the end record is found where the library looks for it (the zip64 end
// record first), the directory must lie before it, and every entry record the library
// will visit (the count given, or up to the directory's end when the count is 0 or
// 65535) must lie inside the directory with its name, extra field and comment. The
// directory is read once. False with the reason in `why`.
bool CheckZipDirectory(FILE* file, std::string& why);
