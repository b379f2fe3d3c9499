// mkmodel: builds rigged, animated figures from their text descriptions.
//   mkmodel FIGURE.txt... OUTDIR
// writes, for each figure, OUTDIR/models/NAME.pm, OUTDIR/animations/NAME/ANIM.alf and
// OUTDIR/textures/NAME.tga and NAME_normal.tga, and prints one line about it.
//   mkmodel --preview OUT.png [--cell PIXELS] [--columns I,J,...] [--lineup] FIGURE.txt...
// draws the figures instead, one row each in their poses, or with --lineup side by side
// with one row per pose (see FigurePreview.h).
//   mkmodel --sheet OUT.png [--across N] PICTURE...
// tiles pictures (the renderer's shots) into one contact sheet, N to a row (default 6).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FigureDescription.h"
#include "FigureModel.h"
#include "FigurePreview.h"

namespace {

// Parses, then builds; building is skipped when parsing fails, and both report through the same
// error string. Failures are printed here, so callers need only choose the exit code.
bool Build(const char* path, modelgen::FigureDesc& figure, modelgen::FigureOutput& out)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "mkmodel: cannot read %s\n", path);
        return false;
    }
    std::string error;
    if (!modelgen::ParseFigure(in, figure, error) || !modelgen::BuildFigure(figure, out, error)) {
        std::fprintf(stderr, "mkmodel: %s: %s\n", path, error.c_str());
        return false;
    }
    return true;
}

// Options and figure files may come in any order. Whatever is not an option with its value counts
// as a figure file, so a --preview at the very end leaves outPath empty and leads to the usage
// text.
int Preview(int argc, char** argv)
{
    std::string outPath;
    int cell = 240;
    std::vector<int> columns;
    bool lineup = false;
    std::vector<const char*> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--preview" && i + 1 < argc) {
            outPath = argv[++i];
        } else if (arg == "--cell" && i + 1 < argc) {
            // atoi gives 0 for text that is no number, which the range check after the loop
            // refuses.
            cell = std::atoi(argv[++i]);
        } else if (arg == "--lineup") {
            lineup = true;
        } else if (arg == "--columns" && i + 1 < argc) {
            // "0,3,5" asks for columns 0, 3 and 5 in that order; without the option the list stays
            // empty.
            std::istringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                columns.push_back(std::atoi(item.c_str()));
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (outPath.empty() || inputs.empty() || cell < 32 || cell > 2048) {
        std::fprintf(stderr,
                     "usage: mkmodel --preview OUT.png [--cell 32..2048] [--columns I,J,...] [--lineup] FIGURE.txt...\n");
        return 2;
    }
    // built owns the outputs and must live until the picture is drawn, since figures holds only
    // plain pointers to them. Each output has its own allocation, so its address survives when the
    // vector grows.
    std::vector<std::unique_ptr<modelgen::FigureOutput>> built;
    std::vector<const modelgen::FigureOutput*> figures;
    for (const char* path : inputs) {
        modelgen::FigureDesc figure;
        auto out = std::make_unique<modelgen::FigureOutput>();
        // One bad figure ends the run before any picture is written.
        if (!Build(path, figure, *out))
            return 1;
        // The plain pointer has to be taken before the move below, which leaves out empty.
        figures.push_back(out.get());
        built.push_back(std::move(out));
    }
    if (!modelgen::WritePng(outPath, modelgen::RenderPreview(figures, cell, columns, lineup))) {
        std::fprintf(stderr, "mkmodel: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}

// Pictures are read as their arguments are met, in the order they will be tiled, and the first
// unreadable one ends the run before anything is written. A usage error returns 2, a failed read
// or write 1.
int Sheet(int argc, char** argv)
{
    std::string outPath;
    int across = 6;
    std::vector<modelgen::Image> images;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sheet" && i + 1 < argc) {
            outPath = argv[++i];
        } else if (arg == "--across" && i + 1 < argc) {
            across = std::atoi(argv[++i]);
        } else {
            modelgen::Image image;
            if (!modelgen::ReadImage(arg, image)) {
                std::fprintf(stderr, "mkmodel: cannot read %s\n", arg.c_str());
                return 1;
            }
            images.push_back(std::move(image));
        }
    }
    // An --across value that is no number arrives as 0 and is refused here too.
    if (outPath.empty() || images.empty() || across < 1) {
        std::fprintf(stderr, "usage: mkmodel --sheet OUT.png [--across N] PICTURE...\n");
        return 2;
    }
    if (!modelgen::WritePng(outPath, modelgen::TileImages(images, across))) {
        std::fprintf(stderr, "mkmodel: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Looks through all arguments before counting them, so the mode option need not come first; if
    // both are given, the earlier one decides.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--preview")
            return Preview(argc, argv);
        if (std::string(argv[i]) == "--sheet")
            return Sheet(argc, argv);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkmodel FIGURE.txt... OUTDIR\n"
                             "       mkmodel --preview OUT.png [--cell PIXELS] [--columns I,J,...] [--lineup] FIGURE.txt...\n"
                             "       mkmodel --sheet OUT.png [--across N] PICTURE...\n");
        return 2;
    }
    // The last argument is the output folder, so the loop below stops one short of it.
    const std::string outDir = argv[argc - 1];
    for (int i = 1; i < argc - 1; ++i) {
        modelgen::FigureDesc figure;
        modelgen::FigureOutput out;
        std::string error;
        // Figures are built and written one after another. A failure stops the run: files of
        // earlier figures stay, later figures are not tried.
        if (!Build(argv[i], figure, out))
            return 1;
        if (!modelgen::WriteFigure(figure, out, outDir, error)) {
            std::fprintf(stderr, "mkmodel: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
        std::string anims;
        // Lists each animation's name and frame count. The count comes from the first node, so an
        // animation must have at least one.
        for (const auto& anim : out.anims)
            anims += " " + std::string(anim->name) + " " + std::to_string(anim->nodes[0].frameCount);
        std::printf("%s: %zu triangles, %zu vertices, %zu bones, animations%s\n", figure.name.c_str(),
                    out.mesh.triangles.size(), out.mesh.vertices.size(), figure.bones.size(), anims.c_str());
    }
    return 0;
}
