/*
 * Ties each figure kind to its two models and creates the matching class. A table row holds the
 * path and template name for both sides; the lookups pick from it, and the factory passes the
 * result to a constructor that loads the model. The constructors differ only in kind and shadow
 * size, so one macro writes them all.
 */
#include "game/FigureKinds.h"

namespace {

struct KindModels {
    const char* whitePath;
    const char* whiteName;
    const char* darkPath;
    const char* darkName;
};

// By kind 1..6.
constexpr KindModels kModels[6] = {
    {"models\\pawn", "pawn", "models\\skeleton", "skeleton"},
    {"models\\dwarf", "dwarf", "models\\golem", "golem"},
    {"models\\pegasus", "pegasus", "models\\werewolf", "werewolf"},
    {"models\\elf", "elf", "models\\vampire", "vampire"},
    {"models\\queen", "queen", "models\\witch", "witch"},
    {"models\\king", "king", "models\\necromancer", "necromancer"},
};

const KindModels* ModelsOf(int32_t kind)
{
    // Kinds count from 1 and rows from 0: kind 3 reads row 2, pegasus or werewolf. The range test
    // keeps 0 and 7 from reading outside the table.
    return kind >= 1 && kind <= 6 ? &kModels[kind - 1] : nullptr;
}

} // namespace

// The kind is looked up inside the constructor, where the base class's enumerators are visible, so
// the uses below need no qualifier. The model is loaded before the pose is reset.
#define MYRROWEN_FIGURE_KIND(Class, kind, shadow)                                                      \
    Class::Class(qimScene* scene, const char* modelPath, const char* templateName) : CMyrrowenFigure(kind) \
    {                                                                                                  \
        LoadModel(scene, modelPath, templateName);                                                     \
        ResetPose();                                                                                   \
        SetShadowSize(shadow);                                                                         \
    }                                                                                                  \
    Class::~Class() = default;

MYRROWEN_FIGURE_KIND(CMyrrowenPawn, kPawn, 80.0f)
MYRROWEN_FIGURE_KIND(CMyrrowenRook, kRook, 80.0f)
MYRROWEN_FIGURE_KIND(CMyrrowenKnight, kKnight, 100.0f)
MYRROWEN_FIGURE_KIND(CMyrrowenBishop, kBishop, 60.0f)
MYRROWEN_FIGURE_KIND(CMyrrowenQueen, kQueen, 70.0f)
MYRROWEN_FIGURE_KIND(CMyrrowenKing, kKing, 80.0f)

#undef MYRROWEN_FIGURE_KIND

const char* FigureModelPath(int32_t kind, int32_t side)
{
    const KindModels* models = ModelsOf(kind);
    // Side 0 is white; every other value selects the dark model.
    return models ? (side == 0 ? models->whitePath : models->darkPath) : nullptr;
}

const char* FigureTemplateName(int32_t kind, int32_t side)
{
    const KindModels* models = ModelsOf(kind);
    return models ? (side == 0 ? models->whiteName : models->darkName) : nullptr;
}

CMyrrowenFigure* CreateFigure(qimScene* scene, int32_t kind, int32_t side)
{
    // Both are null for an unknown kind, but the switch then returns null before they are used.
    // The new figure is not kept here, so the caller has to take charge of it.
    const char* path = FigureModelPath(kind, side);
    const char* name = FigureTemplateName(kind, side);
    switch (kind) {
    case CMyrrowenFigure::kPawn:
        return new CMyrrowenPawn(scene, path, name);
    case CMyrrowenFigure::kRook:
        return new CMyrrowenRook(scene, path, name);
    case CMyrrowenFigure::kKnight:
        return new CMyrrowenKnight(scene, path, name);
    case CMyrrowenFigure::kBishop:
        return new CMyrrowenBishop(scene, path, name);
    case CMyrrowenFigure::kQueen:
        return new CMyrrowenQueen(scene, path, name);
    case CMyrrowenFigure::kKing:
        return new CMyrrowenKing(scene, path, name);
    default:
        return nullptr;
    }
}
