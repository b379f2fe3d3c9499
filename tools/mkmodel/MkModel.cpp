// mkmodel: builds rigged, animated figures from their text descriptions.
//   mkmodel FIGURE.txt... OUTDIR
// writes, for each figure, OUTDIR/models/NAME.pm, OUTDIR/animations/NAME/ANIM.alf and
// OUTDIR/textures/NAME.tga and NAME_normal.tga, and prints one line about it.
#include <cstdio>
#include <fstream>
#include <string>

#include "FigureDescription.h"
#include "FigureModel.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkmodel FIGURE.txt... OUTDIR\n");
        return 2;
    }
    const std::string outDir = argv[argc - 1];
    for (int i = 1; i < argc - 1; ++i) {
        std::ifstream in(argv[i]);
        if (!in) {
            std::fprintf(stderr, "mkmodel: cannot read %s\n", argv[i]);
            return 1;
        }
        modelgen::FigureDesc figure;
        modelgen::FigureOutput out;
        std::string error;
        if (!modelgen::ParseFigure(in, figure, error) || !modelgen::BuildFigure(figure, out, error) ||
            !modelgen::WriteFigure(figure, out, outDir, error)) {
            std::fprintf(stderr, "mkmodel: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
        std::string anims;
        for (const auto& anim : out.anims)
            anims += " " + std::string(anim->name) + " " + std::to_string(anim->nodes[0].frameCount);
        std::printf("%s: %zu triangles, %zu vertices, %zu bones, animations%s\n", figure.name.c_str(),
                    out.mesh.triangles.size(), out.mesh.vertices.size(), figure.bones.size(), anims.c_str());
    }
    return 0;
}
