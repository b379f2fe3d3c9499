// script-reference: prints the reference of the engine's script functions, one line
// each, from the registration table.
//   script-reference              prints it
//   script-reference --write FILE writes it to FILE
//   script-reference --check FILE exits 1 when FILE differs from it
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "script/ScriptFunctionReference.h"

int main(int argc, char** argv)
{
    const std::string text = ScriptFunctionReferenceText();
    if (argc == 1) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (argc != 3 || (std::strcmp(argv[1], "--write") != 0 && std::strcmp(argv[1], "--check") != 0)) {
        std::fprintf(stderr, "usage: script-reference [--write FILE | --check FILE]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--write") == 0) {
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::fprintf(stderr, "script-reference: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stored != text) {
        std::fprintf(stderr,
                     "script-reference: %s differs from the registered functions; rebuild the target "
                     "script-functions-doc\n",
                     argv[2]);
        return 1;
    }
    return 0;
}
